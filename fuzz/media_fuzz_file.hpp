// The media fuzzers' loaders read files by name: each input is written to one file of the
// process's own (in /dev/shm when there is one) and read back from there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace kov::fuzz {

inline const std::string &input_file(const char *ending) {
    static const std::string path = [ending] {
        const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/kov_media_fuzz_" + std::to_string(getpid()) + ending;
    }();
    return path;
}

// Writes the input; false when it could not be (nothing is fuzzed then).
inline bool write_input(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace kov::fuzz
