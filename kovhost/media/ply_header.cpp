// The PLY header check: the first word of each line up to end_header.
#include "kovhost/media/ply_header.hpp"

#include <fstream>
#include <set>
#include <string_view>

namespace kov::media {

bool ply_header_ok(const std::string &path, std::string *why) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // assimp takes a file for PLY by its first three letters, so the first line is held to them.
    if (!line.starts_with("ply")) return true;  // not PLY: assimp tells the rest apart
    if (line != "ply") {
        *why = "the PLY header's first line is not ply alone";
        return false;
    }
    static const std::set<std::string_view> kWords = {"format",  "comment",  "obj_info",
                                                      "element", "property", "end_header"};
    // A header is a few lines; one far longer than any is not one.
    constexpr int kMostLines = 10000;
    for (int number = 2; number <= kMostLines && std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view word = std::string_view(line).substr(0, line.find(' '));
        if (word == "end_header") return true;
        if (!kWords.contains(word)) {
            *why = "the PLY header's line " + std::to_string(number) + " is not one a PLY header has";
            return false;
        }
    }
    *why = "the PLY header does not end";
    return false;
}

}  // namespace kov::media
