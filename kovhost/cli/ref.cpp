// `kovhost ref`: loads a plug-in (by path, or found by class name) and prints the methods
// and attributes its classes registered, in registration order, as text or JSON.
#include "kovhost/cli/ref.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/loader.hpp"
#include "kovhost/api/object_state.hpp"
#include "kovhost/cli/plugin_path.hpp"

namespace kov::cli {
namespace {

std::vector<std::string> method_args(const MethodEntry &m) {
    std::vector<std::string> out;
    if (m.kind == MethodKind::priv) return out;
    for (short t : m.args)
        out.push_back(t == KOV_ARG_LONG ? "long" : t == KOV_ARG_ANY ? "any" : std::to_string(t));
    return out;
}

std::string hex_flags(long flags) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(flags));
    return buf;
}

constexpr const char *kAttrAttrs[] = {"label", "style", "enumvals", "introduced", "obsolete", "invisible"};

using ordered_json = nlohmann::ordered_json;

ordered_json json_atom(const atom &a) {
    switch (a.a_type) {
        case KOV_A_LONG:
            return a.a_w.w_long;
        case KOV_A_FLOAT: {
            // JSON has no nan or infinities: those are written as the words the console prints.
            std::string f = format_float(a.a_w.w_float);
            if (f == "nan" || f == "inf" || f == "-inf") return f;
            return a.a_w.w_float;
        }
        case KOV_A_SYM:
            return a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
        default:
            return nullptr;
    }
}

ordered_json json_attr_attr(const AttrAttr *aa, bool list) {
    if (!aa) return nullptr;
    if (!list && aa->value.size() == 1) return json_atom(aa->value[0]);
    ordered_json out = ordered_json::array();
    for (const atom &v : aa->value) out.push_back(json_atom(v));
    return out;
}

std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

// A target naming a file is loaded from there; anything else is a class name to look up.
bool looks_like_file(const std::string &t) {
    return t.find('/') != std::string::npos || (t.size() > 3 && t.ends_with(".so"));
}

// A host class is shown from one of its objects, made with no arguments and freed again.
bool describe_host_class(const std::string &name, NativeReference *out) {
    const BoxFactory *make = find_native_box_class(name);
    if (make == nullptr) return false;
    // What the object says of the arguments it was not given is not for the reader of a reference.
    set_console_echo(false);
    std::unique_ptr<NativeObject> obj = (*make)({});
    set_console_echo(true);
    if (!obj) return false;
    obj->describe(*out);
    return true;
}

}  // namespace

std::string host_ref_text(const std::string &name, const NativeReference &r) {
    std::string out = "class " + name + " (made by the host)\n";
    out += "methods (" + std::to_string(r.methods.size()) + "):\n";
    for (const std::string &m : r.methods) out += "  " + m + "\n";
    out += "attributes (" + std::to_string(r.attributes.size()) + "):\n";
    for (const NativeReference::Attribute &a : r.attributes)
        out += "  " + pad(a.name, 19) + pad(a.type, 8) + "count " + std::to_string(a.value.size()) +
               "  default " + (a.name == "name" ? "a fresh name" : format_atoms(a.value)) + "\n";
    return out;
}

std::string host_ref_json(const std::string &name, const NativeReference &r) {
    ordered_json methods = ordered_json::array();
    for (const std::string &m : r.methods) methods.push_back({{"selector", m}});
    ordered_json attributes = ordered_json::array();
    for (const NativeReference::Attribute &a : r.attributes) {
        // An object made without a name is given a fresh one, which is no default.
        ordered_json value = a.name == "name" ? ordered_json(nullptr) : ordered_json::array();
        if (a.name != "name")
            for (const atom &v : a.value) value.push_back(json_atom(v));
        attributes.push_back(
            {{"name", a.name}, {"type", a.type}, {"count", a.value.size()}, {"default", std::move(value)}});
    }
    ordered_json out = {{"class", name},
                        {"host", true},
                        {"methods", std::move(methods)},
                        {"attributes", std::move(attributes)}};
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string ref_text(const kov_class &c) {
    std::string out = "class " + c.name + "\n";
    out += "methods (" + std::to_string(c.methods.size()) + "):\n";
    for (const MethodEntry &m : c.methods) {
        std::string line = "  " + pad(m.selector->s_name, 16) + pad(method_kind_word(m.kind), 10);
        for (const std::string &a : method_args(m)) line += a + " ";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out += "attributes (" + std::to_string(c.attrs.size()) + "):\n";
    for (const AttrObject *a : c.attrs) {
        std::string line = "  " + pad(a->name()->s_name, 19) + pad(a->type()->s_name, 8) + "count " +
                           std::to_string(a->count()) + "  flags " + hex_flags(a->flags()) + "  getter " +
                           (a->getter() ? "plugin" : "host") + "  setter " +
                           (a->setter() ? "plugin" : "host");
        for (const char *k : kAttrAttrs)
            if (const AttrAttr *aa = a->attr_attr(k))
                line += std::string("  ") + k + " " + format_atoms(aa->value);
        out += line + "\n";
    }
    return out;
}

std::string ref_json(const kov_class &c) {
    ordered_json methods = ordered_json::array();
    for (const MethodEntry &m : c.methods)
        methods.push_back(
            {{"selector", m.selector->s_name}, {"kind", method_kind_word(m.kind)}, {"args", method_args(m)}});
    ordered_json attributes = ordered_json::array();
    for (const AttrObject *a : c.attrs) {
        ordered_json row = {{"name", a->name()->s_name},
                            {"type", a->type()->s_name},
                            {"count", a->count()},
                            {"flags", hex_flags(a->flags())},
                            {"getter", a->getter() ? "plugin" : "host"},
                            {"setter", a->setter() ? "plugin" : "host"}};
        for (const char *k : kAttrAttrs)
            row[k] = json_attr_attr(a->attr_attr(k), std::string_view(k) == "enumvals");
        attributes.push_back(std::move(row));
    }
    ordered_json out = {
        {"class", c.name}, {"methods", std::move(methods)}, {"attributes", std::move(attributes)}};
    // Names are bytes: any that aren't UTF-8 become U+FFFD, so the output is always valid JSON.
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

int ref_command(const RefOptions &options) {
    const std::string &targetname = options.target;
    const bool json = options.json;
    std::vector<kov_class *> classes;
    if (looks_like_file(targetname)) {
        PluginLoad r = load_plugin(targetname);
        if (!r.ok) {
            std::fprintf(stderr, "kovhost: %s\n", r.error.c_str());
            return 1;
        }
        classes = r.classes;
        if (classes.empty()) {
            std::fprintf(stderr, "kovhost: %s registered no class\n", targetname.c_str());
            return 1;
        }
    } else {
        kov_class *c = find_class(nullptr, targetname);
        if (NativeReference host; !c && describe_host_class(targetname, &host)) {
            std::fputs(json ? (host_ref_json(targetname, host) + "\n").c_str()
                            : host_ref_text(targetname, host).c_str(),
                       stdout);
            return 0;
        }
        if (!c) {
            std::vector<std::string> dirs = plugin_search_dirs(options.plugin_path);
            std::string file = find_plugin_file(dirs, targetname);
            if (file.empty()) {
                std::fprintf(stderr, "kovhost: no plug-in for the class %s %s\n", targetname.c_str(),
                             looked_in(dirs).c_str());
                return 1;
            }
            PluginLoad r = load_plugin(file);
            if (!r.ok) {
                std::fprintf(stderr, "kovhost: %s\n", r.error.c_str());
                return 1;
            }
            c = find_class(nullptr, targetname);
            if (!c) {
                std::fprintf(stderr, "kovhost: %s does not register the class %s\n", file.c_str(),
                             targetname.c_str());
                return 1;
            }
        }
        classes.push_back(c);
    }
    for (size_t i = 0; i < classes.size(); ++i) {
        if (json) {
            std::fputs((ref_json(*classes[i]) + "\n").c_str(), stdout);
        } else {
            if (i) std::fputs("\n", stdout);
            std::fputs(ref_text(*classes[i]).c_str(), stdout);
        }
    }
    return 0;
}

}  // namespace kov::cli
