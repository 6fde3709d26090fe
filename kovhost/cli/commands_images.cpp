// Script commands for images: matrices made, read from and written to PNG files, recorded frames,
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "kov/kov.h"
#include "kovhost/api/symbols.hpp"
#include "kovhost/cli/host_bridge.hpp"
#include "kovhost/cli/png_io.hpp"
#include "kovhost/cli/png_sequence.hpp"
#include "kovhost/cli/script_commands.hpp"
#include "kovhost/media/media_module.hpp"

namespace kov::cli {
namespace {

// Frames that may wait for the writer: a third of a second at 60 fps rides out a slow write.
constexpr size_t kRecordQueue = 20;

bool has_png_suffix(std::string_view file) {
    if (file.size() < 4) return false;
    std::string_view end = file.substr(file.size() - 4);
    return std::equal(end.begin(), end.end(), ".png", [](char a, char b) { return (a | 0x20) == b; });
}

bool cmd_matrix(SessionState &, const Args &a, std::string *error) {
    if (!want_name(a[0], "the matrix name", error)) return false;
    atom_long w = 0, h = 0;
    if (!want_long(a[1], "W", &w, error) || !want_long(a[2], "H", &h, error)) return false;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) {
        *error = "matrix size must be 1 to " + std::to_string(kMaxImageSide) + " each way";
        return false;
    }
    RgbaImage img;
    std::string why;
    if (!img.allocate(static_cast<int>(w), static_cast<int>(h), &why)) {
        *error = "no room for matrix " + a[0].text + ": " + why;
        return false;
    }
    const std::string &pattern = a[3].text;
    size_t extra = a.size() - 4;
    if (pattern == "checker" && extra == 0) {
        // 8-pixel squares, white first, so the corners and scaling of a frame are visible.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t v = ((x / 8 + y / 8) % 2 == 0) ? 255 : 0;
                uint8_t *p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
    } else if (pattern == "gradient" && extra == 0) {
        // Red rises left to right, green top to bottom, blue constant.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = &img.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = static_cast<uint8_t>(w > 1 ? x * 255 / (w - 1) : 0);
                p[1] = static_cast<uint8_t>(h > 1 ? y * 255 / (h - 1) : 0);
                p[2] = 128;
                p[3] = 255;
            }
    } else if (pattern == "rgba" && extra == 4) {
        uint8_t c[4];
        for (int i = 0; i < 4; ++i)
            if (!want_byte(a[4 + i], "a colour component", &c[i], error)) return false;
        for (size_t i = 0; i < img.pixels.size(); i += 4) std::copy(c, c + 4, &img.pixels[i]);
    } else {
        *error = "usage: matrix M W H checker|gradient|rgba R G B A";
        return false;
    }
    return host::matrix_make(intern(a[0].text), std::move(img), error);
}

bool cmd_loadimage(SessionState &, const Args &a, std::string *error) {
    if (!want_name(a[0], "the matrix name", error)) return false;
    RgbaImage img;
    std::string why;
    if (!read_image(a[1].text, &img, &why)) {
        *error = "cannot read " + a[1].text + ": " + why;
        return false;
    }
    return host::matrix_make(intern(a[0].text), std::move(img), error);
}

bool cmd_save(SessionState &s, const Args &a, std::string *error) {
    const std::string &which = a[0].text;
    symbol *matrix = nullptr;
    // NAME.K names a box's outlet when NAME is a box; otherwise the whole word is a matrix name.
    SessionState::OutletName named = s.outlet_named(which, error);
    if (named.box) {
        if (!named.numbered) *error = "bad outlet in " + which;
        if (named.index < 0) return false;
        auto it = named.box->last_matrix_by_outlet.find(named.index);
        if (it == named.box->last_matrix_by_outlet.end()) {
            *error = "no zel_matrix or zel_gl_texture has left " + which + " yet";
            return false;
        }
        matrix = it->second;
    } else {
        matrix = intern(which);
    }
    const std::string &file = a[1].text;
    if (!has_png_suffix(file)) {
        *error = "save writes PNG files: the name must end in .png, not " + file;
        return false;
    }
    RgbaImage img;
    if (!host::matrix_read(matrix, &img, error)) return false;
    std::string why;
    if (!write_png(a[1].text, img, &why)) {
        *error = "cannot write " + a[1].text + ": " + why;
        return false;
    }
    return true;
}

bool cmd_record(SessionState &s, const Args &a, std::string *error) {
    if (a.size() == 1) {
        if (!a[0].is_symbol("off")) {
            *error = "usage: record NAME.K DIR|FILE.mkv | record off";
            return false;
        }
        s.stop_recording();
        return true;
    }
    const std::string &which = a[0].text;
    SessionState::OutletName named = s.outlet_named(which, error);
    if (!named.box || !named.numbered) {
        *error = "record takes NAME.K, outlet K of a box NAME, not " + which;
        return false;
    }
    if (named.index < 0) return false;
    const std::string &target = a[1].text;
    std::string why;
    const media::MediaModule *encoders = media::media_module(&why);
    if (!encoders) {
        *error = "cannot record into " + target + ": " + why;
        return false;
    }
    std::unique_ptr<media::FrameSink> sink = encoders->open_movie(target, &why);
    if (!sink && !why.empty()) {
        *error = "cannot record into " + target + ": " + why;
        return false;
    }
    if (!sink) {
        // The reason making the folder failed (a read-only mount, a permission), not the
        // "no such file" of looking at it afterwards.
        std::error_code made, looked;
        std::filesystem::create_directories(target, made);
        if (!std::filesystem::is_directory(target, looked)) {
            *error = "cannot record into " + target + ": " +
                     (!looked ? "it is not a folder"
                      : made  ? made.message()
                              : looked.message());
            return false;
        }
        sink = png_sequence_sink(target);
    }
    s.stop_recording();  // a recording already going ends first
    // Live, a full queue drops a frame rather than hold up the session; in virtual time
    // nothing is late, and every frame is kept.
    auto when_full =
        s.options.realtime ? media::FrameWriter::WhenFull::drop : media::FrameWriter::WhenFull::wait;
    std::lock_guard lock(s.mu);
    s.recording = SessionState::Recording{
        named.box_name, named.index, target,
        std::make_unique<media::FrameWriter>(std::move(sink), kRecordQueue, when_full)};
    return true;
}

bool cmd_finalpass(SessionState &s, const Args &a, std::string *error) {
    Box *box = s.find_box(a[0], error);
    if (!box || !want_name(a[1], "the texture", error)) return false;
    HostObject *node = s.made_of_kind(*box, a[0], host::is_scene_node, "scene node", error);
    if (!node) return false;
    symbol *texture = (a[1].text == "none" && !a[1].quoted) ? nullptr : intern(a[1].text);
    host::node_finalpass(node, texture);
    return true;
}

constexpr CommandRow kRows[] = {
    {"matrix", cmd_matrix, 4, 8, "matrix M W H checker|gradient|rgba R G B A"},
    {"loadimage", cmd_loadimage, 2, 2, "loadimage M FILE.png"},
    {"save", cmd_save, 2, 2, "save M|NAME.K FILE.png"},
    {"record", cmd_record, 1, 2, "record NAME.K DIR|FILE.mkv | record off"},
    {"finalpass", cmd_finalpass, 2, 2, "finalpass NAME TEXTURE"},
};

}  // namespace

std::span<const CommandRow> image_commands() {
    return kRows;
}

}  // namespace kov::cli
