// What the kovhost command asks of the media module (kov_media.so, the part of the host linked
// with libav, assimp and FreeType) without linking it: a run that neither records a movie nor
// makes a media object never loads those libraries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kovhost/media/frame_writer.hpp"

namespace kov {
class HostObject;
}

namespace kov::media {

struct MediaModule {
    // Null without *why when path has no movie ending; null with *why when the file cannot be
    // made (as MovieEncoder::create).
    std::unique_ptr<FrameSink> (*open_movie)(const std::string &path, std::string *why);
    // Frames box dropped on its own account (a video's, not decoded in time); 0 for others.
    uint64_t (*late_frames)(HostObject *box);
};

// The module's functions, loading it on the first call; null with *why.
const MediaModule *media_module(std::string *why);
// The same if it is loaded already, else null: nothing made by it can exist then.
const MediaModule *loaded_media_module();

}  // namespace kov::media

// The module's one entry, found by name once it is loaded.
extern "C" void kov_media_module(kov::media::MediaModule *out);
