// A surface and its device copy: what reaches the device, and when.
#include "kovhost/library/surface.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kov::zel {
namespace {

// A device that counts what it is sent; its new storage is transparent black, as a renderer's is.
class CountingDevice : public DeviceImages {
  public:
    void download(uint32_t, uint8_t *out) override { std::memset(out, 0, bytes); }
    void upload(uint32_t, const uint8_t *in) override {
        ++uploads;
        last.assign(in, in + bytes);
    }
    void resize(uint32_t, int w, int h) override { bytes = size_t(w) * size_t(h) * 4; }
    void release(uint32_t) override {}
    size_t bytes = 0;
    int uploads = 0;
    std::vector<uint8_t> last;
};

TEST(SurfaceDevice, ANewCopyGetsTheCpuPixelsOnlyWhenTheyDifferFromTransparentBlack) {
    struct Case {
        const char *what;
        bool written;  // pixels written on the CPU before the copy is made
        int uploads;   // what the first sync sends
    };
    for (const Case c : {Case{"fresh pixels", false, 0}, Case{"pixels written", true, 1}}) {
        SCOPED_TRACE(c.what);
        CountingDevice device;  // outlives the surface, which releases its copy as it goes
        device.bytes = 4 * 2 * 4;
        Surface s(4, 2);
        if (c.written) s.view().at(1, 1)[0] = 200;
        s.set_device({&device, 0});
        s.sync_to_device();
        s.sync_to_device();  // nothing new the second time
        EXPECT_EQ(device.uploads, c.uploads);
        if (c.written) {
            ASSERT_EQ(device.last.size(), device.bytes);
            EXPECT_EQ(device.last[(1 * 4 + 1) * 4], 200);
        }
    }
}

TEST(SurfaceDevice, PixelsWrittenAfterTheCopyIsMadeReachItBeforeItsNextDrawing) {
    CountingDevice device;
    device.bytes = 2 * 2 * 4;
    Surface s(2, 2);
    s.set_device({&device, 0});
    s.sync_to_device();
    ASSERT_EQ(device.uploads, 0);
    s.view().at(0, 0)[3] = 255;
    s.sync_to_device();
    EXPECT_EQ(device.uploads, 1);
    EXPECT_EQ(device.last[3], 255);
}

}  // namespace
}  // namespace kov::zel
