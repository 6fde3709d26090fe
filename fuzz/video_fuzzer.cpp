// Feeds the fuzzer's bytes to the video reader as a file: it must open it or say why, and an
// opened file must decode any of its frames or say why, never crash or leak.
#include <cstdlib>
#include <vector>

#include "fuzz/media_fuzz_file.hpp"
#include "kovhost/media/video_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = kov::fuzz::input_file(".mkv");
    if (!kov::fuzz::write_input(path, data, size)) return 0;
    std::string why;
    // A small file may claim a huge picture; 16 MB a frame is the most tried.
    std::unique_ptr<kov::media::VideoFile> v = kov::media::VideoFile::open(path, size_t(16) << 20, &why);
    if (!v) {
        if (why.empty()) std::abort();
        return 0;
    }
    const kov::media::VideoInfo &info = v->info();
    std::vector<uint8_t> frame(size_t(info.width) * size_t(info.height) * 4);
    // On, back to the start, and the last: the three ways a frame is reached.
    for (int64_t n : {int64_t(1), int64_t(0), info.frames - 1})
        if (n >= 0 && n < info.frames && !v->decode(n, frame.data(), size_t(info.width) * 4, &why) &&
            why.empty())
            std::abort();
    return 0;
}
