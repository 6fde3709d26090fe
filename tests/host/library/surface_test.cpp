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
    void fill(uint32_t, Rgba c) override {
        ++fills;
        filled = c;
    }
    void release(uint32_t) override {}
    size_t bytes = 0;
    int uploads = 0, fills = 0;
    Rgba filled;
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

// A fill is written only where the pixels are next needed: on the device by a fill, never by
// an upload of the CPU's pixels; on the CPU when they are read or handed out.
TEST(SurfaceDevice, AFillReachesWhicheverCopyIsNeededNextAndOnlyThat) {
    const Rgba grey{128, 128, 128, 255}, mixed{10, 20, 30, 40};
    for (const Rgba c : {grey, mixed}) {
        SCOPED_TRACE(int(c.r));
        CountingDevice device;
        device.bytes = 3 * 2 * 4;
        Surface s(3, 2);
        s.fill(c);
        ASSERT_EQ(s.one_colour(), c);
        std::vector<uint8_t> read(device.bytes);
        s.read_into(read.data());
        for (size_t i = 0; i < read.size(); i += 4)
            EXPECT_EQ((Rgba{read[i], read[i + 1], read[i + 2], read[i + 3]}), c);
        s.set_device({&device, 0});
        s.sync_to_device();
        s.sync_to_device();
        EXPECT_EQ(device.uploads, 0);
        EXPECT_EQ(device.fills, 1);
        EXPECT_EQ(device.filled, c);
        EXPECT_EQ(s.one_colour(), c);  // the device holds it now
    }
}

TEST(SurfaceDevice, AFillHandedOutOnTheCpuIsThere) {
    // With no device copy, and with one that has not been filled yet: the CPU's pixels are
    // written when handed out, and the copy then takes them before its next drawing.
    for (const bool with_device : {false, true}) {
        SCOPED_TRACE(with_device);
        CountingDevice device;
        device.bytes = 2 * 2 * 4;
        Surface s(2, 2);
        if (with_device) s.set_device({&device, 0});
        s.fill({1, 2, 3, 4});
        PixelView v = s.view();
        EXPECT_EQ(v.pixel(1, 1), (Rgba{1, 2, 3, 4}));
        EXPECT_FALSE(s.one_colour());  // handed out for writing
        v.at(0, 0)[0] = 9;
        s.sync_to_device();
        EXPECT_EQ(device.fills, 0);
        EXPECT_EQ(device.uploads, with_device ? 1 : 0);
        if (with_device) {
            EXPECT_EQ(device.last[0], 9);
        }
    }
}

}  // namespace
}  // namespace kov::zel
