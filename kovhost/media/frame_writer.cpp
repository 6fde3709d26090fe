// The writer thread and its queue of pictures.
#include "kovhost/media/frame_writer.hpp"

#include <cstring>

namespace kov::media {

FrameWriter::FrameWriter(std::unique_ptr<FrameSink> sink, size_t queue_frames, WhenFull when_full)
    : sink_(std::move(sink)), capacity_(queue_frames == 0 ? 1 : queue_frames), when_full_(when_full) {
    thread_ = std::thread([this] { work(); });
}

FrameWriter::~FrameWriter() {
    finish();
}

FrameWriter::Took FrameWriter::push(const uint8_t *rgba, int width, int height, size_t stride,
                                    double time_ms) {
    const size_t row = size_t(width) * 4, bytes = row * size_t(height);
    Frame f;
    {
        std::unique_lock lock(mu_);
        if (when_full_ == WhenFull::wait)
            room_.wait(lock, [&] { return queue_.size() < capacity_ || !failure_.empty(); });
        if (!failure_.empty() || closing_) return Took::stopped;
        if (queue_.size() >= capacity_) {
            ++dropped_;
            return Took::dropped;
        }
        if (!spare_.empty()) {
            f = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    // The copy is made outside the lock, so the thread writes on meanwhile.
    std::string why;
    if (f.pixels.size() != bytes && !f.pixels.allocate(bytes, &why)) {
        std::lock_guard lock(mu_);
        ++dropped_;
        return Took::dropped;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(f.pixels.data() + size_t(y) * row, rgba + size_t(y) * stride, row);
    f.width = width;
    f.height = height;
    f.time_ms = time_ms;
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(f));
    }
    wake_.notify_one();
    return Took::queued;
}

void FrameWriter::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) break;  // closing, and everything written
        Frame f = std::move(queue_.front());
        queue_.pop_front();
        bool go_on = failure_.empty();
        lock.unlock();
        std::string why;
        bool ok = !go_on || sink_->write(f.pixels.data(), f.width, f.height, f.time_ms, &why);
        lock.lock();
        if (go_on && ok) ++written_;
        if (go_on && !ok) failure_ = why.empty() ? "the frame could not be written" : why;
        spare_.push_back(std::move(f));
        room_.notify_one();
    }
    bool go_on = failure_.empty();
    lock.unlock();
    std::string why;
    bool ok = !go_on || sink_->finish(&why);
    lock.lock();
    if (go_on && !ok) failure_ = why.empty() ? "the file could not be finished" : why;
}

std::string FrameWriter::finish() {
    {
        std::lock_guard lock(mu_);
        if (finished_) return failure_;
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    finished_ = true;
    return failure_;
}

std::string FrameWriter::failure() const {
    std::lock_guard lock(mu_);
    return failure_;
}

uint64_t FrameWriter::written() const {
    std::lock_guard lock(mu_);
    return written_;
}

uint64_t FrameWriter::dropped() const {
    std::lock_guard lock(mu_);
    return dropped_;
}

}  // namespace kov::media
