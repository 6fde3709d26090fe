// Writing recorded frames on a thread of their own through a bounded queue: the frame's path
// only copies the picture in, and when the queue is full the frame is dropped and counted,
// so that a slow disk or encoder never holds up the session.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kovhost/mem/memory_cap.hpp"

namespace kov::media {

// Where a recording's frames go; called on the writer thread only.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // One picture of packed RGBA8 rows (width*4 bytes each), sent at time_ms on the host's
    // clock. False with *why stops the recording; what was written before stays whole.
    virtual bool write(const uint8_t *rgba, int width, int height, double time_ms, std::string *why) = 0;
    // After the last frame: whatever is still held back. False with *why.
    virtual bool finish(std::string *why) = 0;
};

class FrameWriter {
  public:
    // What push does with a full queue: drop the frame (live, in real time), or wait for room
    // (in virtual time, where nothing is late and a run must record every frame it makes).
    enum class WhenFull { drop, wait };
    // queue_frames pictures may wait at once.
    FrameWriter(std::unique_ptr<FrameSink> sink, size_t queue_frames, WhenFull when_full);
    ~FrameWriter();  // finish()es
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    enum class Took { queued, dropped, stopped };
    // Copies the picture (rows stride bytes apart) into the queue. dropped: the queue was full
    // (or there was no room under --max-memory for another picture); stopped: the writer has
    // failed, and failure() says why.
    Took push(const uint8_t *rgba, int width, int height, size_t stride, double time_ms);
    // Writes what is queued, finishes the sink and stops the thread; answers what stopped the
    // writer, or "" when nothing did. Later calls answer the same.
    std::string finish();
    // Why the writer stopped, or "" while it has not. Any thread.
    std::string failure() const;
    uint64_t written() const;
    uint64_t dropped() const;

  private:
    struct Frame {
        BigBuffer pixels;
        int width = 0, height = 0;
        double time_ms = 0;
    };
    void work();

    std::unique_ptr<FrameSink> sink_;
    const size_t capacity_;
    const WhenFull when_full_;
    mutable std::mutex mu_;
    std::condition_variable wake_;  // the thread: a frame queued, or finishing
    std::condition_variable room_;  // push: a frame written
    std::deque<Frame> queue_;       // waiting to be written, oldest first
    std::vector<Frame> spare_;      // written, kept to be filled again
    bool closing_ = false;
    bool finished_ = false;
    std::string failure_;
    uint64_t written_ = 0, dropped_ = 0;
    std::thread thread_;
};

}  // namespace kov::media
