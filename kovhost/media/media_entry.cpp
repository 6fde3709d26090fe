// The media module's entry: the functions the kovhost command reaches it by.
#include "kovhost/media/media_module.hpp"
#include "kovhost/media/movie_encoder.hpp"
#include "kovhost/media/video_player.hpp"

namespace {

std::unique_ptr<kov::media::FrameSink> open_movie(const std::string &path, std::string *why) {
    if (!kov::media::is_movie_file(path)) return nullptr;
    return kov::media::MovieEncoder::create(path, why);
}

uint64_t late_frames(kov::HostObject *box) {
    auto *video = dynamic_cast<kov::media::VideoPlayer *>(box);
    return video != nullptr ? video->late_frames() : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void kov_media_module(kov::media::MediaModule *out) {
    *out = {open_movie, late_frames};
}
