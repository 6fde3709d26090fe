// `kovhost ref`: loads a plug-in (by path, or found by class name) and prints the methods
// and attributes its classes registered, in registration order, as text or JSON.
#include "kovhost/cli/ref.hpp"

#include <cstdio>
#include <string_view>
#include <vector>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/format.hpp"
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

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string json_atom(const atom &a) {
    switch (a.a_type) {
        case KOV_A_LONG:
            return format_long(a.a_w.w_long);
        case KOV_A_FLOAT: {
            std::string f = format_float(a.a_w.w_float);
            return f == "nan" || f == "inf" || f == "-inf" ? json_string(f) : f;
        }
        case KOV_A_SYM:
            return json_string(a.a_w.w_sym ? a.a_w.w_sym->s_name : "");
        default:
            return "null";
    }
}

std::string json_attr_attr(const AttrAttr *aa, bool list) {
    if (!aa) return "null";
    if (!list && aa->value.size() == 1) return json_atom(aa->value[0]);
    std::string out = "[";
    for (size_t i = 0; i < aa->value.size(); ++i) out += (i ? ", " : "") + json_atom(aa->value[i]);
    return out + "]";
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
    std::string out = "{\"class\": " + json_string(c.name) + ", \"methods\": [";
    for (size_t i = 0; i < c.methods.size(); ++i) {
        const MethodEntry &m = c.methods[i];
        out += (i ? ", " : "") + std::string("{\"selector\": ") + json_string(m.selector->s_name) +
               ", \"kind\": " + json_string(method_kind_word(m.kind)) + ", \"args\": [";
        auto args = method_args(m);
        for (size_t k = 0; k < args.size(); ++k) out += (k ? ", " : "") + json_string(args[k]);
        out += "]}";
    }
    out += "], \"attributes\": [";
    for (size_t i = 0; i < c.attrs.size(); ++i) {
        const AttrObject *a = c.attrs[i];
        out += (i ? ", " : "") + std::string("{\"name\": ") + json_string(a->name()->s_name) +
               ", \"type\": " + json_string(a->type()->s_name) +
               ", \"count\": " + std::to_string(a->count()) +
               ", \"flags\": " + json_string(hex_flags(a->flags())) +
               ", \"getter\": " + json_string(a->getter() ? "plugin" : "host") +
               ", \"setter\": " + json_string(a->setter() ? "plugin" : "host");
        for (const char *k : kAttrAttrs)
            out += std::string(", \"") + k +
                   "\": " + json_attr_attr(a->attr_attr(k), std::string_view(k) == "enumvals");
        out += "}";
    }
    return out + "]}";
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
        if (!c) {
            std::vector<std::string> dirs = plugin_search_dirs(options.plugin_path);
            std::string file = find_plugin_file(dirs, targetname);
            if (file.empty()) {
                std::string tried;
                for (const std::string &dir : dirs) tried += " " + dir;
                std::fprintf(stderr, "kovhost: no plug-in for the class %s (looked in%s)\n",
                             targetname.c_str(), tried.c_str());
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
