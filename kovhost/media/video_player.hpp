// zel.video: a box that plays a video file, sending each new frame from its left outlet as
// "zel_matrix NAME" (or "zel_gl_texture NAME" with @output_texture 1). In virtual time frame n shows at n /
// fps exactly; in real time a thread decodes ahead and a frame not ready when due is dropped and counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kovhost/library/library_object.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/media/frame_prefetch.hpp"
#include "kovhost/media/video_file.hpp"
#include "kovhost/scene/patch_texture.hpp"

namespace kov::media {

enum class Loop : atom_long { off = 0, on = 1, palindrome = 2 };

// Where playback is after `steps` frames from `from` in direction dir (+1 or -1) in a file of
// frames frames: the frame to show and whether playback has come to its end (loop off only).
struct PlayPlace {
    int64_t frame = 0;
    bool ended = false;
};
PlayPlace place_after(int64_t from, int64_t steps, int dir, int64_t frames, Loop loop);
// The frames the next count ticks show, ticks being per_tick frames apart (played fast, a tick
// spans several frames and those between are never shown), after `steps` frames from `from`;
// what the decoding thread is asked for. Stops at the end of a film that does not loop.
std::vector<int64_t> frames_ahead(int64_t from, int64_t steps, int64_t per_tick, size_t count, int dir,
                                  int64_t frames, Loop loop);

class VideoPlayer : public zel::LibraryObject {
  public:
    VideoPlayer();
    ~VideoPlayer() override;

    // Frames due in real time that were not decoded in time, and so never shown.
    uint64_t late_frames() const { return late_.load(std::memory_order_relaxed); }
    // The frame shown last, -1 before any.
    int64_t shown() const { return shown_; }

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;

  private:
    static void *on_clock(void *x);
    static void *on_frame(void *x);

    void read_call(zel::Call &call);
    void start_call(zel::Call &call);
    void stop_call(zel::Call &call);
    void frame_call(zel::Call &call);
    void time_call(zel::Call &call);

    bool have_file(const char *what);
    void start();
    void stop();
    // Shows frame n now (decoding it here) and plays on from it if playing.
    void jump(int64_t n);
    // Playback from frame n at the present moment: the ticks count from here.
    void anchor(int64_t n);
    // The clock's queued work, on low: the frame due now, if it is a new one.
    void advance();
    // Decodes (or, from the clock in real time, takes the decoded) frame n and sends it.
    bool show(int64_t n, bool clocked);
    // Where frame pixels are decoded into: the texture with @output_texture 1 (made at the
    // film's size, and kept while the size holds), else the matrix. Empty when there is no room.
    zel::PixelView frame_target();
    void send_frame();
    void ask_ahead(int64_t steps);
    int direction() const;
    Loop loop() const;

    std::unique_ptr<VideoFile> file_;
    std::unique_ptr<FramePrefetch> prefetch_;  // real time only; decodes file_ while it lives
    std::unique_ptr<zel::Matrix> matrix_;      // owned; registered under its own unique name
    // Owned, made once output_texture is on; registered under its own unique name, and the same
    // texture from frame to frame.
    std::unique_ptr<scene::PatchTexture> texture_;
    void *out_ = nullptr;    // frames, outlet 0
    void *notes_ = nullptr;  // "read FILE 1|0", "end", outlet 1
    void *clock_ = nullptr;
    void *qelem_ = nullptr;
    // Read by the clock callback, which in real time runs on the scheduler thread.
    std::atomic<bool> playing_{false};
    std::atomic<double> period_ms_{0};  // one frame at the rate
    std::atomic<double> tick_ms_{0};    // a whole number of frames
    std::atomic<uint64_t> late_{0};
    double anchor_ms_ = 0;
    int64_t anchor_frame_ = 0;
    int64_t shown_ = -1;
};

}  // namespace kov::media
