// Printing of values: the one textual form of numbers, symbols and atoms.
#include "kovhost/api/format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "kovhost/api/object_state.hpp"
#include "kovhost/trace/trace.hpp"

namespace kov {

namespace {

// to_chars prints whole numbers without a point ("60"); the printed form always shows
// that the value is a float.
template <typename F>
std::string shortest(F v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string text(buf, ec == std::errc() ? end : buf);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

bool needs_quotes(std::string_view text) {
    if (text.empty()) return true;
    for (char c : text) {
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\v':
            case '\f':
            case '"':
            case '\'':
            case '#':
            case '\\':
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::string format_long(atom_long v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

std::string format_float(double v) {
    return shortest(v);
}

std::string format_float32(float v) {
    return shortest(v);
}

std::string format_symbol(const symbol *s) {
    std::string_view text = (s && s->s_name) ? std::string_view(s->s_name) : std::string_view();
    if (!needs_quotes(text)) return std::string(text);
    std::string out = "\"";
    // Written as a script would quote it, so that what is printed reads back as the same word.
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string format_object(const void *handle) {
    if (!handle) return "null";
    // A quiet lookup: printing must neither follow a stray pointer nor write console lines.
    const HostObject *obj = find_live(handle);
    return obj ? obj->trace_name() : "?";
}

std::string format_atom(const atom &a) {
    switch (a.a_type) {
        case KOV_A_LONG:
            return format_long(a.a_w.w_long);
        case KOV_A_FLOAT:
            return format_float(a.a_w.w_float);
        case KOV_A_SYM:
            return format_symbol(a.a_w.w_sym);
        case KOV_A_OBJ:
            return format_object(a.a_w.w_obj);
        default:
            return "(nothing)";
    }
}

std::string format_atoms(std::span<const atom> av) {
    std::string out;
    for (size_t i = 0; i < av.size(); ++i) {
        if (i) out += ' ';
        out += format_atom(av[i]);
    }
    return out;
}

std::string format_message(const symbol *selector, std::span<const atom> av) {
    std::string out = format_symbol(selector);
    for (const atom &a : av) {
        out += ' ';
        out += format_atom(a);
    }
    return out;
}

}  // namespace kov

namespace kov {
namespace {

// The trace sits below this layer and learns from it how to name objects and print values.
const bool trace_naming_installed = [] {
    trace::Naming n;
    n.object = [](const HostObject *obj) { return obj->trace_name(); };
    n.handle = [](const void *handle) { return format_object(handle); };
    n.symbol = [](const symbol *s) { return format_symbol(s); };
    n.atom = [](const atom &a) { return format_atom(a); };
    trace::set_naming(n);
    return true;
}();

}  // namespace
}  // namespace kov
