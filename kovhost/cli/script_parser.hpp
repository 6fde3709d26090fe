// Patch-script lines split into typed words, and the durations `run` takes. Knows nothing
// of the host, so the parser can be tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kov::cli {

struct Word {
    enum class Kind { long_, float_, symbol };
    Kind kind = Kind::symbol;
    std::string text;  // the word as written, quotes and escapes resolved
    int64_t l = 0;     // for long_
    double f = 0.0;    // for float_
    bool quoted = false;

    bool is_symbol(std::string_view s) const { return kind == Kind::symbol && text == s; }
};

// One line split into words, or what was wrong with it. An empty word list is a blank or
// comment-only line. A line holding a control character other than tab (a NUL, say) fails
// whole; a carriage return that ends it is taken as its line ending.
struct ParsedLine {
    std::vector<Word> words;
    std::string error;  // empty when the line parsed
    bool ok() const { return error.empty(); }
};

ParsedLine parse_line(std::string_view line);

// Reads a bare word as a long or a float when it is wholly one (or is nan, inf or -inf, as
// the host prints those), else a symbol. A number too large for its type is an error (set in
// *error) rather than a silently changed value.
Word classify_word(std::string text, std::string *error);

// The longest `run`: 10^9 s.
inline constexpr double kMaxRunMs = 1e12;

// "250ms", "2s", "1.5s" in milliseconds, at most kMaxRunMs; nullopt (with a reason) for
// anything else.
std::optional<double> parse_duration(std::string_view text, std::string *error);

}  // namespace kov::cli
