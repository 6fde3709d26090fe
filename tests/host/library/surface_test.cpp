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
    void copy(uint32_t, uint32_t) override {}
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

// A device holding each image's pixels, counting the copies it makes on itself.
class MemoryDevice : public DeviceImages {
  public:
    void download(uint32_t id, uint8_t *out) override {
        std::memcpy(out, images[id].data(), images[id].size());
    }
    void upload(uint32_t id, const uint8_t *in) override {
        std::memcpy(images[id].data(), in, images[id].size());
    }
    void resize(uint32_t id, int w, int h) override { images[id].assign(size_t(w) * size_t(h) * 4, 0); }
    void fill(uint32_t id, Rgba c) override {
        for (size_t i = 0; i < images[id].size(); i += 4) std::memcpy(&images[id][i], &c, 4);
    }
    void release(uint32_t) override {}
    void copy(uint32_t from, uint32_t to) override {
        images[to] = images[from];
        ++copies;
    }
    // Drawing on the device, as a renderer does: every pixel's red made r.
    void draw(Surface &s, uint8_t r) {
        s.before_drawing_into();
        s.sync_to_device();
        for (size_t i = 0; i < images[s.device().id].size(); i += 4) images[s.device().id][i] = r;
        s.drawn_on_device();
    }
    Surface &made(Surface &s, uint32_t id) {
        resize(id, s.width(), s.height());
        s.set_device({this, id});
        return s;
    }
    std::vector<uint8_t> images[4];
    int copies = 0;
};

uint8_t red(Surface &s) {
    return s.view().at(1, 0)[0];
}

// A window showing a node's capture is a lazy copy of it: nothing is copied until it is read,
// and whatever changes the capture first gives the copy the pixels it had.
TEST(SurfaceLazyCopy, TheCopyShowsTheSourceAsItWasWhenCopiedWhateverHappensToTheSourceAfter) {
    struct Case {
        const char *what;
        void (*change)(MemoryDevice &, Surface &source);
        int device_copies;  // made before the copy is read
    };
    const Case cases[] = {
        {"drawn into on the device", [](MemoryDevice &d, Surface &s) { d.draw(s, 9); }, 1},
        {"written on the CPU", [](MemoryDevice &, Surface &s) { s.view().at(1, 0)[0] = 9; }, 1},
        {"resized", [](MemoryDevice &, Surface &s) { ASSERT_TRUE(s.resize(3, 3, nullptr)); }, 1},
        {"filled",
         [](MemoryDevice &, Surface &s) {
             s.fill({9, 0, 0, 255});
         },
         1},
        {"replaced whole: the copy takes its image",
         [](MemoryDevice &d, Surface &s) {
             s.will_be_replaced();
             d.draw(s, 9);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDevice device;
        Surface source(2, 1), window(2, 1);
        device.made(source, 0), device.made(window, 1);
        device.draw(source, 7);
        device.draw(window, 3);
        window.copy_of(source);
        EXPECT_EQ(device.copies, 0);
        c.change(device, source);
        EXPECT_EQ(device.copies, c.device_copies);
        EXPECT_EQ(red(window), 7);
    }
}

TEST(SurfaceLazyCopy, IsMadeWhenReadAndIsGoneOnceTheCopyIsDrawnOrResized) {
    MemoryDevice device;
    Surface window(2, 1);
    device.made(window, 1);
    {
        Surface source(2, 1);
        device.made(source, 0);
        device.draw(source, 7);
        window.copy_of(source);
        std::vector<uint8_t> out(8);
        window.read_into(out.data());
        EXPECT_EQ(out[4], 7);
        EXPECT_EQ(device.copies, 1);
        window.copy_of(source);
        device.draw(window, 5);  // the frame after, drawn: the copy is not made over it later
        device.draw(source, 8);
        EXPECT_EQ(red(window), 5);
        window.copy_of(source);
    }  // the source goes: the copy keeps its pixels
    EXPECT_EQ(red(window), 8);
    Surface wide(3, 1);
    EXPECT_FALSE(window.copy_of(wide)) << "only a surface of the same size is copied";
    EXPECT_FALSE(window.copy_of(window));
    Surface other(2, 1);
    ASSERT_TRUE(window.copy_of(other));
    ASSERT_TRUE(window.resize(4, 1, nullptr));
    EXPECT_EQ(red(window), 0) << "a resized surface is transparent black, not a copy";
}

// A source whose fill is not written yet gives its copy the colour, not its device image,
// which does not hold it.
TEST(SurfaceLazyCopy, OfAFillStillToBeWrittenIsThatColour) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced whole" : "drawn into");
        MemoryDevice device;
        Surface source(2, 1), window(2, 1);
        device.made(source, 0), device.made(window, 1);
        device.draw(source, 3);
        source.fill({7, 0, 0, 255});
        window.copy_of(source);
        if (replaced) source.will_be_replaced();
        device.draw(source, 9);
        EXPECT_EQ(red(window), 7);
        EXPECT_EQ(device.copies, 0);
    }
}

// Without device images (the raster) the copy is made on the CPU.
TEST(SurfaceLazyCopy, WithoutADeviceTheCopyIsMadeFromTheCpuPixels) {
    Surface source(2, 1), window(2, 1);
    source.view().at(1, 0)[0] = 7;
    window.copy_of(source);
    source.will_be_replaced();
    source.view().at(1, 0)[0] = 9;
    EXPECT_EQ(red(window), 7);
    EXPECT_EQ(red(source), 9);
}

}  // namespace
}  // namespace kov::zel
