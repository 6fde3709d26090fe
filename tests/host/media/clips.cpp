// Making the media tests' clips once per test process.
#include "clips.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "kovhost/cli/png_io.hpp"

namespace kov::media::testing {

namespace fs = std::filesystem;

const std::string &clip_dir() {
    // Kept to the very end: the removal at exit runs after static strings are gone.
    static const std::string &dir = *new std::string([] {
        fs::path d = fs::temp_directory_path() / ("kovhost_media_" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(clip_dir()); });
        return d.string();
    }());
    return dir;
}

bool ffmpeg(const std::string &args) {
    std::string command =
        "cd '" + clip_dir() + "' && ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    return std::system(command.c_str()) == 0;
}

namespace {
const std::string kSource = "-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 20";
}

const std::string &test_clip() {
    static const std::string clip = [] {
        // bgr0 holds testsrc's RGB exactly, so decoding gives back the source's pixels.
        if (!ffmpeg(kSource + " -c:v ffv1 -pix_fmt bgr0 clip.mkv") || !ffmpeg(kSource + " ref%02d.png"))
            return std::string();
        return clip_dir() + "/clip.mkv";
    }();
    return clip;
}

std::vector<uint8_t> reference_frame(int n) {
    static std::map<int, std::vector<uint8_t>> frames;
    if (test_clip().empty()) return {};
    auto [it, made] = frames.try_emplace(n);
    if (made) {
        char name[32];
        std::snprintf(name, sizeof name, "/ref%02d.png", n + 1);  // ffmpeg counts from 1
        it->second = png_pixels(clip_dir() + name);
    }
    return it->second;
}

std::vector<uint8_t> png_pixels(const std::string &file) {
    cli::RgbaImage img;
    std::string why;
    if (!cli::read_png(file, &img, &why)) return {};
    return std::vector<uint8_t>(img.pixels.data(), img.pixels.data() + img.pixels.size());
}

}  // namespace kov::media::testing
