// Splits patch-script lines into words and types them.
#include "kovhost/cli/script_parser.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace kov::cli {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
// A control character other than tab: never part of a word a person meant to write (a NUL
// would cut a symbol short wherever it is read as C text).
bool is_control(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// [+-]?digits
bool looks_integer(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// [+-]? (digits '.' digits? | '.' digits | digits) ([eE] [+-]? digits)?, with a point or an
// exponent present. Deliberately narrower than strtod: no hex, and of the words for values
// that are not numbers only the three the host prints (see classify_word).
bool looks_float(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
        exponent = true;
    }
    return i == s.size() && (point || exponent);
}

}  // namespace

Word classify_word(std::string text, std::string *error) {
    Word w;
    std::string_view s = text;
    // from_chars takes no leading '+'.
    std::string_view digits = (!s.empty() && s[0] == '+') ? s.substr(1) : s;
    // What the host prints for these it reads back as the same value.
    if (s == "nan" || s == "inf" || s == "-inf") {
        w.kind = Word::Kind::float_;
        w.f = s == "nan" ? std::numeric_limits<double>::quiet_NaN()
                         : (s == "inf" ? 1.0 : -1.0) * std::numeric_limits<double>::infinity();
    } else if (looks_integer(s)) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), w.l);
        if (ec != std::errc() || end != digits.data() + digits.size()) {
            *error = "number out of range: " + text;
            return w;
        }
        w.kind = Word::Kind::long_;
    } else if (looks_float(s)) {
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), w.f);
        // Underflow to zero or a denormal is a fine reading; overflow is not.
        if (ec == std::errc::result_out_of_range) {
            double probe = std::strtod(std::string(digits).c_str(), nullptr);
            if (std::isinf(probe)) {
                *error = "number out of range: " + text;
                return w;
            }
            w.f = probe;
        } else if (ec != std::errc() || end != digits.data() + digits.size()) {
            *error = "bad number: " + text;
            return w;
        }
        w.kind = Word::Kind::float_;
    }
    w.text = std::move(text);
    return w;
}

ParsedLine parse_line(std::string_view line) {
    ParsedLine out;
    // A carriage return ending the line is its line ending, written by another system's editor.
    if (line.ends_with('\r')) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i)
        if (is_control(line[i])) {
            char where[64];
            std::snprintf(where, sizeof where, " (byte 0x%02x at column %zu)",
                          unsigned(static_cast<unsigned char>(line[i])), i + 1);
            out.error = std::string("control character in line") + where;
            return out;
        }
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && is_blank(line[i])) ++i;
        if (i == n || line[i] == '#') break;

        std::string text;
        bool quoted = false;
        // A word runs to the next blank or comment outside quotes; quoted parts join the
        // bare parts next to them, as in a shell.
        while (i < n && !is_blank(line[i]) && line[i] != '#') {
            if (line[i] != '"') {
                text += line[i++];
                continue;
            }
            quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (i == n) break;
                    char e = line[i++];
                    // \n and \t let a many-line text (a shader, say) stand on one line.
                    if (e == 'n') {
                        c = '\n';
                    } else if (e == 't') {
                        c = '\t';
                    } else if (e == '"' || e == '\\') {
                        c = e;
                    } else {
                        out.error = std::string("unknown escape \\") + e + " in a quoted word";
                        out.words.clear();
                        return out;
                    }
                }
                text += c;
            }
            if (!closed) {
                out.error = "unterminated quote";
                out.words.clear();
                return out;
            }
        }
        if (quoted) {
            Word w;
            w.text = std::move(text);
            w.quoted = true;
            out.words.push_back(std::move(w));
        } else {
            Word w = classify_word(std::move(text), &out.error);
            if (!out.error.empty()) {
                out.words.clear();
                return out;
            }
            out.words.push_back(std::move(w));
        }
    }
    return out;
}

std::optional<double> parse_duration(std::string_view text, std::string *error) {
    auto bad = [&] {
        *error = "bad duration \"" + std::string(text) + "\": expected a number and ms or s (250ms, 1.5s)";
        return std::nullopt;
    };
    double scale = 0;
    std::string_view number;
    if (text.size() > 2 && text.ends_with("ms")) {
        scale = 1.0;
        number = text.substr(0, text.size() - 2);
    } else if (text.size() > 1 && text.ends_with("s")) {
        scale = 1000.0;
        number = text.substr(0, text.size() - 1);
    } else {
        return bad();
    }
    double value = 0;
    bool digits_ok = !number.empty() && (is_digit(number[0]) || number[0] == '.');
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (!digits_ok || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        return bad();
    // Longer would pass for a hang: centuries of virtual time with nothing to show why.
    if (value * scale > kMaxRunMs) {
        *error = "run takes at most 1e9 s, not " + std::string(text);
        return std::nullopt;
    }
    return value * scale;
}

}  // namespace kov::cli
