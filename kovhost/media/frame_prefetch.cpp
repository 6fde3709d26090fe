// The decoding thread behind real-time playback.
#include "kovhost/media/frame_prefetch.hpp"

#include <algorithm>
#include <cstring>

namespace kov::media {

FramePrefetch::FramePrefetch(VideoFile &file, size_t ahead, std::string *why) : file_(file) {
    const size_t bytes = size_t(file.info().width) * size_t(file.info().height) * 4;
    std::vector<Slot> slots(ahead);
    for (Slot &s : slots)
        if (!s.pixels.allocate(bytes, why)) return;
    slots_ = std::move(slots);
    thread_ = std::thread([this] { work(); });
}

FramePrefetch::~FramePrefetch() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void FramePrefetch::want(std::vector<int64_t> frames) {
    {
        std::lock_guard lock(mu_);
        wanted_ = std::move(frames);
        // Slots holding frames no longer wanted are free again; one being written stays.
        for (Slot &s : slots_)
            if (s.ready && std::find(wanted_.begin(), wanted_.end(), s.frame) == wanted_.end()) {
                s.frame = -1;
                s.ready = false;
            }
    }
    wake_.notify_one();
}

bool FramePrefetch::take(int64_t n, uint8_t *dst, size_t stride) {
    std::lock_guard lock(mu_);
    for (Slot &s : slots_) {
        if (s.frame != n || !s.ready) continue;
        const size_t row = size_t(file_.info().width) * 4;
        for (int y = 0; y < file_.info().height; ++y)
            std::memcpy(dst + size_t(y) * stride, s.pixels.data() + size_t(y) * row, row);
        s.frame = -1;
        s.ready = false;
        wake_.notify_one();
        return true;
    }
    return false;
}

bool FramePrefetch::decode_now(int64_t n, uint8_t *dst, size_t stride, std::string *why) {
    std::lock_guard lock(file_mu_);
    return file_.decode(n, dst, stride, why);
}

bool FramePrefetch::next_job(int64_t *frame, Slot **slot) {
    Slot *free_slot = nullptr;
    for (Slot &s : slots_)
        if (s.frame < 0) free_slot = &s;
    if (!free_slot) return false;
    for (int64_t f : wanted_) {
        bool held = std::any_of(slots_.begin(), slots_.end(), [f](const Slot &s) { return s.frame == f; });
        if (held) continue;
        *frame = f;
        *slot = free_slot;
        return true;
    }
    return false;
}

void FramePrefetch::work() {
    const size_t row = size_t(file_.info().width) * 4;
    std::unique_lock lock(mu_);
    for (;;) {
        int64_t frame = -1;
        Slot *slot = nullptr;
        wake_.wait(lock, [&] { return stop_ || next_job(&frame, &slot); });
        if (stop_) return;
        slot->frame = frame;
        slot->ready = false;
        uint8_t *pixels = slot->pixels.data();
        lock.unlock();
        std::string why;
        bool ok = false;
        {
            std::lock_guard file_lock(file_mu_);
            ok = file_.decode(frame, pixels, row, &why);
        }
        lock.lock();
        // A frame that does not decode is given up: the main thread shows the one before it.
        if (ok && std::find(wanted_.begin(), wanted_.end(), frame) != wanted_.end()) {
            slot->ready = true;
        } else {
            slot->frame = -1;
            if (!ok) std::erase(wanted_, frame);
        }
    }
}

}  // namespace kov::media
