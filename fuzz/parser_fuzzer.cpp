// Feeds the fuzzer's bytes to the patch-script parser alone: each line split into words,
// each word read as a duration too. A bare word must read back as what it parsed to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kovhost/cli/script_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        kov::cli::ParsedLine parsed = kov::cli::parse_line(line);
        for (const kov::cli::Word &w : parsed.words) {
            std::string why;
            kov::cli::parse_duration(w.text, &why);
            if (w.quoted) continue;
            std::string error;
            kov::cli::Word again = kov::cli::classify_word(w.text, &error);
            bool same = error.empty() && again.kind == w.kind && again.l == w.l &&
                        (again.f == w.f || (again.f != again.f && w.f != w.f));
            if (!same) {
                std::fprintf(stderr, "parser_fuzzer: \"%s\" reads differently the second time\n",
                             w.text.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
