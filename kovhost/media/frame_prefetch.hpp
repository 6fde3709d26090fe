// Decoding ahead on a thread of its own, for playback in real time: the main thread says which
// frames it will want next and takes one only when it is ready, never waiting for the decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kovhost/media/video_file.hpp"
#include "kovhost/mem/memory_cap.hpp"

namespace kov::media {

class FramePrefetch {
  public:
    // file is the caller's and outlives this; while this lives it is decoded only through it.
    // ahead slots of one picture each are made now, counted against --max-memory; *why says
    // so when they cannot be, and then nothing is decoded ahead (ready() is false).
    FramePrefetch(VideoFile &file, size_t ahead, std::string *why);
    ~FramePrefetch();
    FramePrefetch(const FramePrefetch &) = delete;
    FramePrefetch &operator=(const FramePrefetch &) = delete;

    bool ready() const { return !slots_.empty(); }
    // The frames wanted next, soonest first; replaces what was wanted before.
    void want(std::vector<int64_t> frames);
    // Copies frame n to dst (rows of width*4 bytes, stride apart) if it has been decoded:
    // true. Never waits for the decoder.
    bool take(int64_t n, uint8_t *dst, size_t stride);
    // Decodes frame n at once, after the frame being decoded ahead (if any) is done.
    bool decode_now(int64_t n, uint8_t *dst, size_t stride, std::string *why);

  private:
    struct Slot {
        int64_t frame = -1;  // -1: free
        bool ready = false;  // decoded; false while the thread writes it
        BigBuffer pixels;
    };
    void work();
    // A frame wanted that no slot holds or is decoding, and a slot to put it in, under mu_.
    bool next_job(int64_t *frame, Slot **slot);

    VideoFile &file_;
    std::mutex file_mu_;  // the decoder: the thread's decodes and decode_now
    std::mutex mu_;       // slots_, wanted_, stop_
    std::condition_variable wake_;
    std::vector<Slot> slots_;
    std::vector<int64_t> wanted_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kov::media
