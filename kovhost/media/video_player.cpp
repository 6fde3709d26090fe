// zel.video: reading, the transport (start, stop, frame, time), looping and rate, and the
// box class's registration.
#include "kovhost/media/video_player.hpp"

#include <cmath>
#include <vector>

#include "kovhost/api/object.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/mem/memory_cap.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::media {

using namespace zel;

namespace {
// Frames decoded ahead in real time: enough to ride out a slow frame, few enough to stay small.
constexpr size_t kAhead = 4;
// Ticks land on frame boundaries up to rounding; a boundary a hair early still counts.
constexpr double kTickSlack = 1e-6;
// Played fast, frames change more often than anyone sees: ticks then land on every k-th
// boundary, no more than this often.
constexpr double kShortestTickMs = 1000.0 / 240;

int64_t wrap(int64_t v, int64_t n) {
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}
}  // namespace

PlayPlace place_after(int64_t from, int64_t steps, int dir, int64_t frames, Loop loop) {
    if (frames <= 1) return {0, loop == Loop::off && steps > 0};
    int64_t pos = from + dir * steps;
    switch (loop) {
        case Loop::on:
            return {wrap(pos, frames), false};
        case Loop::palindrome: {
            int64_t k = wrap(pos, 2 * frames - 2);
            return {k < frames ? k : 2 * frames - 2 - k, false};
        }
        case Loop::off:
            break;
    }
    if (pos >= frames - 1) return {frames - 1, dir > 0};
    if (pos <= 0) return {0, dir < 0};
    return {pos, false};
}

VideoPlayer::VideoPlayer()
    : LibraryObject("zel.video"), matrix_(std::make_unique<Matrix>(zel_symbol_unique())) {
    set_host_owned(*matrix_);
    add_attr("loop", AttrType::long_, {long_atom(0)});
    add_attr("rate", AttrType::float_, {float_atom(1.0)});
    add_attr("autostart", AttrType::long_, {long_atom(0)});
    add_attr("output_texture", AttrType::long_, {long_atom(0)});
    add_attr("duration", AttrType::float_, {float_atom(0)});
    add_attr("framecount", AttrType::long_, {long_atom(0)});
    add_attr("fps", AttrType::float_, {float_atom(0)});
    add_attr("moviedim", AttrType::long_, {long_atom(0), long_atom(0)});
    // New outlets stand leftmost: the notes' outlet first.
    notes_ = outlet_new(handle(), nullptr);
    out_ = outlet_new(handle(), nullptr);
    clock_ = clock_new(handle(), reinterpret_cast<kov_method>(&VideoPlayer::on_clock));
    qelem_ = qelem_new(handle(), reinterpret_cast<kov_method>(&VideoPlayer::on_frame));
}

VideoPlayer::~VideoPlayer() {
    playing_ = false;
    // Freeing the clock waits for a callback under way; only then may the rest go.
    if (clock_) object_free(clock_);
    if (qelem_) qelem_free(qelem_);
    prefetch_.reset();
}

const MethodTable &VideoPlayer::methods() const {
    static constexpr Method rows[] = {
        on<&VideoPlayer::read_call>("read", Takes::typed),
        on<&VideoPlayer::start_call>("start", Takes::typed),
        on<&VideoPlayer::stop_call>("stop", Takes::typed),
        on<&VideoPlayer::frame_call>("frame", Takes::typed),
        on<&VideoPlayer::time_call>("time", Takes::typed),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

bool VideoPlayer::accept(symbol *name, std::vector<atom> &value) {
    if (name == S<"duration">() || name == S<"framecount">() || name == S<"fps">() ||
        name == S<"moviedim">()) {
        report_error(std::string(name->s_name) + " is read from the file and cannot be set");
        return false;
    }
    if (name == S<"loop">()) {
        atom_long v = atom_getlong(&value[0]);
        if (v < 0 || v > 2) {
            report_error("loop is 0 (off), 1 (on) or 2 (palindrome), not " + std::to_string(v));
            return false;
        }
    }
    if (name == S<"rate">() && !std::isfinite(atom_getfloat(&value[0]))) {
        report_error("rate must be a finite number");
        return false;
    }
    return true;
}

void VideoPlayer::changed(symbol *name, const std::vector<atom> &) {
    // A new rate or loop plays on from the frame shown, at the new pace.
    if ((name == S<"rate">() || name == S<"loop">()) && playing_ && shown_ >= 0) anchor(shown_);
}

int VideoPlayer::direction() const {
    return get_float(S<"rate">()) < 0 ? -1 : 1;
}

Loop VideoPlayer::loop() const {
    return static_cast<Loop>(get_long(S<"loop">()));
}

bool VideoPlayer::have_file(const char *what) {
    if (file_) return true;
    report_error(std::string(what) + ": no file has been read");
    return false;
}

void VideoPlayer::read_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.empty() || args[0].a_type != KOV_A_SYM) {
        report_error("read needs a file name");
        call.fail();
        return;
    }
    symbol *path = args[0].a_w.w_sym;
    // What the cap leaves for one picture, so that a film too large is refused before
    // anything is decoded.
    size_t room = memory_cap() == 0 ? 0 : memory_cap() > memory_held() ? memory_cap() - memory_held() : 1;
    std::string why;
    std::unique_ptr<VideoFile> file = VideoFile::open(path->s_name, room, &why);
    if (!file || matrix_->set_rgba(file->info().width, file->info().height) != KOV_ERR_NONE) {
        if (file) why = "is too large for --max-memory";
        report_error(std::string("cannot read ") + path->s_name + ": " + why);
        atom note[2] = {sym_atom(path), long_atom(0)};
        outlet_anything(notes_, S<"read">(), 2, note);
        call.fail();
        return;
    }
    stop();
    prefetch_.reset();
    file_ = std::move(file);
    shown_ = -1;
    const VideoInfo &info = file_->info();
    store(S<"duration">(), {float_atom(info.duration_s)});
    store(S<"framecount">(), {long_atom(info.frames)});
    store(S<"fps">(), {float_atom(info.fps)});
    store(S<"moviedim">(), {long_atom(info.width), long_atom(info.height)});
    atom note[2] = {sym_atom(path), long_atom(1)};
    outlet_anything(notes_, S<"read">(), 2, note);
    if (get_long(S<"autostart">()) != 0) start();
}

void VideoPlayer::start_call(Call &) {
    if (have_file("start")) start();
}

void VideoPlayer::stop_call(Call &) {
    stop();
}

void VideoPlayer::frame_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (!have_file("frame")) return call.fail();
    if (args.empty() || args[0].a_type != KOV_A_LONG) {
        report_error("frame needs a frame number");
        return call.fail();
    }
    atom_long n = args[0].a_w.w_long;
    if (n < 0 || n >= file_->info().frames) {
        report_error("frame " + std::to_string(n) + " is not in the file, which holds frames 0 to " +
                     std::to_string(file_->info().frames - 1));
        return call.fail();
    }
    jump(n);
}

void VideoPlayer::time_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (!have_file("time")) return call.fail();
    if (args.empty() || (args[0].a_type != KOV_A_LONG && args[0].a_type != KOV_A_FLOAT) ||
        !std::isfinite(atom_getfloat(&args[0])) || atom_getfloat(&args[0]) < 0) {
        report_error("time needs a number of seconds, 0 or more");
        return call.fail();
    }
    double s = atom_getfloat(&args[0]);
    if (s > file_->info().duration_s) {
        report_error("time " + std::to_string(s) + " s is past the end of the file (" +
                     std::to_string(file_->info().duration_s) + " s)");
        return call.fail();
    }
    int64_t n = static_cast<int64_t>(std::floor(s * file_->info().fps + kTickSlack));
    jump(std::min(n, file_->info().frames - 1));
}

void VideoPlayer::jump(int64_t n) {
    if (show(n, false) && playing_) anchor(n);
}

void VideoPlayer::start() {
    int64_t from = shown_ < 0 ? 0 : shown_;
    // A film played to its end starts again from its beginning (its end, played backwards).
    if (loop() == Loop::off && place_after(from, 0, direction(), file_->info().frames, Loop::off).ended)
        from = direction() > 0 ? 0 : file_->info().frames - 1;
    if (sched::mode() == sched::Mode::real_time && !prefetch_) {
        std::string why;
        prefetch_ = std::make_unique<FramePrefetch>(*file_, kAhead, &why);
        // Without slots to decode into, frames are decoded when due instead.
        if (!prefetch_->ready()) {
            report_error("decoding ahead: " + why);
            prefetch_.reset();
        }
    }
    if (!show(from, false)) return;
    playing_ = true;
    anchor(from);
}

void VideoPlayer::stop() {
    playing_ = false;
    if (clock_) clock_unset(clock_);
}

void VideoPlayer::anchor(int64_t n) {
    anchor_frame_ = n;
    anchor_ms_ = sched::now_ms();
    clock_unset(clock_);
    const double rate = std::fabs(get_float(S<"rate">()));
    if (rate == 0) return;  // paused on the frame shown
    period_ms_ = 1000.0 / (file_->info().fps * rate);
    tick_ms_ = period_ms_ * std::ceil(kShortestTickMs / period_ms_ - kTickSlack);
    clock_fdelay(clock_, tick_ms_);
    ask_ahead(0);
}

void *VideoPlayer::on_clock(void *x) {
    // The clock context: re-arm (counting from the due time, so the ticks keep to the frame
    // boundaries) and leave the work to low.
    auto *self = dynamic_cast<VideoPlayer *>(find_live(x));
    if (self == nullptr || !self->playing_) return nullptr;
    clock_fdelay(self->clock_, self->tick_ms_);
    qelem_set(self->qelem_);
    return nullptr;
}

void *VideoPlayer::on_frame(void *x) {
    if (auto *self = dynamic_cast<VideoPlayer *>(find_live(x))) self->advance();
    return nullptr;
}

void VideoPlayer::advance() {
    if (!playing_ || !file_ || period_ms_ <= 0) return;
    const int64_t steps =
        static_cast<int64_t>(std::floor((sched::now_ms() - anchor_ms_) / period_ms_ + kTickSlack));
    const PlayPlace p = place_after(anchor_frame_, steps, direction(), file_->info().frames, loop());
    if (p.frame != shown_) show(p.frame, true);
    if (p.ended) {
        stop();
        outlet_anything(notes_, S<"end">(), 0, nullptr);
        return;
    }
    ask_ahead(steps);
}

std::vector<int64_t> frames_ahead(int64_t from, int64_t steps, int64_t per_tick, size_t count, int dir,
                                  int64_t frames, Loop loop) {
    std::vector<int64_t> next;
    for (size_t i = 1; i <= count; ++i) {
        PlayPlace p = place_after(from, steps + int64_t(i) * per_tick, dir, frames, loop);
        next.push_back(p.frame);
        if (p.ended) break;
    }
    return next;
}

void VideoPlayer::ask_ahead(int64_t steps) {
    if (!prefetch_) return;
    const int64_t per_tick = std::max<int64_t>(1, std::llround(tick_ms_ / period_ms_));
    prefetch_->want(
        frames_ahead(anchor_frame_, steps, per_tick, kAhead, direction(), file_->info().frames, loop()));
}

PixelView VideoPlayer::frame_target() {
    if (get_long(S<"output_texture">()) == 0) return matrix_->rgba();
    const int w = file_->info().width, h = file_->info().height;
    if (!texture_) {
        texture_ = std::make_unique<scene::PatchTexture>(unique_name());
        set_host_owned(*texture_);
    }
    // The same size as the frame before: the pixels are replaced in place, on the device too.
    if ((texture_->width() != w || texture_->height() != h) && !texture_->resize(w, h)) return {};
    return texture_->view();
}

bool VideoPlayer::show(int64_t n, bool clocked) {
    PixelView px = frame_target();
    if (px.empty()) return false;
    std::string why;
    if (clocked && prefetch_) {
        // Never wait for the decoder on the frame's path: a frame not ready is dropped.
        if (!prefetch_->take(n, px.data, size_t(px.stride))) {
            late_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } else {
        bool ok = prefetch_ ? prefetch_->decode_now(n, px.data, size_t(px.stride), &why)
                            : file_->decode(n, px.data, size_t(px.stride), &why);
        if (!ok) {
            report_error("frame " + std::to_string(n) + ": " + why);
            return false;
        }
    }
    shown_ = n;
    send_frame();
    return true;
}

void VideoPlayer::send_frame() {
    const bool as_texture = get_long(S<"output_texture">()) != 0;
    atom a = sym_atom(as_texture ? texture_->name() : matrix_->name());
    outlet_anything(out_, as_texture ? S<"zel_gl_texture">() : S<"zel_matrix">(), 1, &a);
}

namespace {

[[maybe_unused]] const bool registered = [] {
    register_native_box_class("zel.video", [](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        auto player = std::make_unique<VideoPlayer>();
        // "zel.video FILE @attr value...": the attributes first, so that @autostart applies.
        kov_zel_attr_args(player->handle(), long(args.size()), args.data());
        if (!args.empty() && args[0].a_type == KOV_A_SYM && args[0].a_w.w_sym->s_name[0] != '@') {
            atom a = args[0];
            player->call_typed(S<"read">(), std::span<atom>(&a, 1), nullptr);
        }
        return player;
    });
    return true;
}();

}  // namespace
}  // namespace kov::media
