// `kovhost ref`: loads a plug-in (by path, or found by class name) and prints the methods
// and attributes its classes registered, in registration order, as text or JSON.
#include "kovhost/cli/ref.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/format.hpp"
#include "kovhost/api/host_class_reference.hpp"
#include "kovhost/api/loader.hpp"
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

}  // namespace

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

namespace {

// A host class's reference, in the same form as a plug-in's: its messages are direct, its
// attributes the host's own.
std::string host_ref_text(const HostClassReference &c) {
    std::string out = "class " + c.name + "\n";
    out += "methods (" + std::to_string(c.methods.size()) + "):\n";
    for (const auto &m : c.methods) {
        std::string line = "  " + pad(m.selector, 16) + pad("direct", 10);
        for (const std::string &a : m.args) line += a + " ";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    out += "attributes (" + std::to_string(c.attrs.size()) + "):\n";
    for (const auto &a : c.attrs)
        out += "  " + pad(a.name, 19) + pad(a.type, 8) + "count " + std::to_string(a.count) +
               "  flags 0x00000000  getter host  setter host\n";
    return out;
}

std::string host_ref_json(const HostClassReference &c) {
    ordered_json methods = ordered_json::array();
    for (const auto &m : c.methods)
        methods.push_back({{"selector", m.selector}, {"kind", "direct"}, {"args", m.args}});
    ordered_json attributes = ordered_json::array();
    for (const auto &a : c.attrs) {
        ordered_json row = {{"name", a.name},        {"type", a.type},   {"count", a.count},
                            {"flags", "0x00000000"}, {"getter", "host"}, {"setter", "host"}};
        for (const char *k : kAttrAttrs) row[k] = nullptr;
        attributes.push_back(std::move(row));
    }
    ordered_json out = {
        {"class", c.name}, {"methods", std::move(methods)}, {"attributes", std::move(attributes)}};
    return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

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
        if (!c) {
            if (const HostClassReference *h = find_host_class_reference(targetname)) {
                std::fputs((json ? host_ref_json(*h) + "\n" : host_ref_text(*h)).c_str(), stdout);
                return 0;
            }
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
