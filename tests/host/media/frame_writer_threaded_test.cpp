// The recording's writer thread: a full queue drops and counts frames without waiting (live),
// or waits for room (virtual time); a sink's failure stops it and is said.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "kovhost/media/frame_writer.hpp"

namespace kov::media {
namespace {

// Holds the first write until let_go(); records the first byte of every frame written and
// fails from frame fail_at on (0: never).
struct Sink : FrameSink {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, released = false;
    std::vector<int> firsts;
    size_t fail_at = 0;

    bool write(const uint8_t *rgba, int, int, double, std::string *why) override {
        std::unique_lock lock(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        firsts.push_back(rgba[0]);
        if (fail_at != 0 && firsts.size() >= fail_at) {
            *why = "the disk is full";
            return false;
        }
        return true;
    }
    bool finish(std::string *) override { return true; }
    void wait_entered() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return entered; });
    }
    void let_go() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

std::vector<uint8_t> picture(uint8_t v) {
    return std::vector<uint8_t>(2 * 2 * 4, v);
}

TEST(FrameWriterThreaded, AFullQueueDropsAndCountsWithoutWaiting) {
    auto owned = std::make_unique<Sink>();
    Sink &sink = *owned;
    FrameWriter w(std::move(owned), 3, FrameWriter::WhenFull::drop);
    ASSERT_EQ(w.push(picture(0).data(), 2, 2, 8, 0), FrameWriter::Took::queued);
    sink.wait_entered();  // frame 0 is being written and holds the thread
    std::vector<FrameWriter::Took> took;
    for (uint8_t i = 1; i <= 6; ++i) took.push_back(w.push(picture(i).data(), 2, 2, 8, i));
    using T = FrameWriter::Took;
    EXPECT_EQ(took, (std::vector<T>{T::queued, T::queued, T::queued, T::dropped, T::dropped, T::dropped}));
    sink.let_go();
    EXPECT_EQ(w.finish(), "");
    EXPECT_EQ(sink.firsts, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(w.written(), 4u);
    EXPECT_EQ(w.dropped(), 3u);
}

TEST(FrameWriterThreaded, WaitingForRoomKeepsEveryFrameAndAFailureStopsIt) {
    auto owned = std::make_unique<Sink>();
    Sink &sink = *owned;
    sink.fail_at = 5;
    sink.let_go();
    FrameWriter w(std::move(owned), 1, FrameWriter::WhenFull::wait);
    FrameWriter::Took last = FrameWriter::Took::queued;
    int pushed = 0;
    // Rows 12 bytes apart, of which 8 are the picture's: only those are copied.
    std::vector<uint8_t> padded(3 * 4 * 2);
    for (; pushed < 100 && last != FrameWriter::Took::stopped; ++pushed) {
        std::fill(padded.begin(), padded.end(), uint8_t(pushed));
        last = w.push(padded.data(), 2, 2, 12, pushed);
        EXPECT_NE(last, FrameWriter::Took::dropped);
    }
    EXPECT_EQ(last, FrameWriter::Took::stopped);
    EXPECT_EQ(w.finish(), "the disk is full");
    EXPECT_EQ(w.failure(), "the disk is full");
    EXPECT_EQ(sink.firsts, (std::vector<int>{0, 1, 2, 3, 4})) << "nothing is written after the failure";
    EXPECT_EQ(w.written(), 4u);
    EXPECT_EQ(w.dropped(), 0u);
}

}  // namespace
}  // namespace kov::media
