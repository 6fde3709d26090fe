// kov.lfo: a low-frequency wave, offset + amplitude × shape(phase), the phase running at @rate Hz
// on the host's clock from the box's making (or its last `reset`). It outputs the value on each
// bang, or every @interval ms by itself (0: only on bangs), those values leaving from low.
#include <cmath>
#include <memory>
#include <numbers>

#include "kovhost/api/symbols.hpp"
#include "kovhost/patching/box_clock.hpp"
#include "kovhost/patching/patching_box.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::patching {
namespace {

enum class Shape { sine, triangle, saw, square };
constexpr const char *kShapeNames[] = {"sine", "triangle", "saw", "square"};

// Each shape is 0 at phase 0 (the square starts high) and spans -1..1.
double wave(Shape s, double p) {
    switch (s) {
        case Shape::sine:
            return std::sin(2 * std::numbers::pi * p);
        case Shape::triangle:
            return p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
        case Shape::saw:
            return p < 0.5 ? 2 * p : 2 * p - 2;
        case Shape::square:
            return p < 0.5 ? 1 : -1;
    }
    return 0;
}

class Lfo : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit Lfo(std::span<atom> args)
        : PatchingBox(kClass, 1), start_ms_(sched::now_ms()), clock_(handle(), [this] { tick(); }) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
    }

    void on_bang(std::span<const atom> a) {
        if (count_is(*this, a, 0, "bang")) output();
    }
    void on_reset(std::span<const atom> a) {
        if (count_is(*this, a, 0, "reset")) start_ms_ = sched::now_ms();
    }

    std::vector<atom> get_shape() const {
        atom a{};
        atom_setsym(&a, intern(kShapeNames[int(shape_)]));
        return {a};
    }
    bool set_shape(std::span<const atom> v) {
        if (v.size() == 1 && v[0].a_type == KOV_A_SYM)
            for (int i = 0; i < 4; ++i)
                if (std::string_view(v[0].a_w.w_sym->s_name) == kShapeNames[i]) {
                    shape_ = Shape(i);
                    return true;
                }
        refuse("shape is sine, triangle, saw or square");
        return false;
    }
    std::vector<atom> get_rate() const { return floats({rate_hz_}); }
    bool set_rate(std::span<const atom> v) {
        double hz = 0;
        if (!one_number(v, "rate", &hz)) return false;
        if (hz < 0) {
            refuse("rate must not be negative, not " + number_text(hz));
            return false;
        }
        // The wave goes on from where it is, only faster or slower.
        const double now = sched::now_ms();
        const double p = phase(now);
        rate_hz_ = hz;
        start_ms_ = hz > 0 ? now - p * 1000.0 / hz : now;
        return true;
    }
    std::vector<atom> get_amplitude() const { return floats({amplitude_}); }
    bool set_amplitude(std::span<const atom> v) { return one_number(v, "amplitude", &amplitude_); }
    std::vector<atom> get_offset() const { return floats({offset_}); }
    bool set_offset(std::span<const atom> v) { return one_number(v, "offset", &offset_); }
    std::vector<atom> get_interval() const { return floats({interval_ms_}); }
    bool set_interval(std::span<const atom> v) {
        double ms = 0;
        if (!one_number(v, "interval", &ms)) return false;
        if (ms < 0) {
            refuse("interval must not be negative, not " + number_text(ms));
            return false;
        }
        interval_ms_ = ms;
        if (ms == 0)
            clock_.stop();
        else if (clock_.running())
            clock_.set_interval(ms);
        else
            clock_.start(ms);
        return true;
    }

  private:
    bool one_number(std::span<const atom> v, const char *what, double *out) {
        double n = 0;
        if (!count_is(*this, v, 1, what) || !number_at(*this, v, 0, what, &n)) return false;
        *out = n;
        return true;
    }
    double phase(double now_ms) const {
        const double turns = rate_hz_ * (now_ms - start_ms_) / 1000.0;
        return turns - std::floor(turns);
    }
    void tick() {  // runs on: low
        if (clock_.running()) output();
    }
    void output() { send_float(0, offset_ + amplitude_ * wave(shape_, phase(sched::now_ms()))); }

    Shape shape_ = Shape::sine;
    double rate_hz_ = 1, amplitude_ = 1, offset_ = 0, interval_ms_ = 0;
    double start_ms_;
    BoxClock clock_;
};

const BoxMethod kMethods[] = {
    {"bang", "", method(&Lfo::on_bang)},
    {"reset", "", method(&Lfo::on_reset)},
};
const BoxAttr kAttrs[] = {
    {"shape", "symbol", 1, getter(&Lfo::get_shape), setter(&Lfo::set_shape)},
    {"rate", "float64", 1, getter(&Lfo::get_rate), setter(&Lfo::set_rate)},
    {"amplitude", "float64", 1, getter(&Lfo::get_amplitude), setter(&Lfo::set_amplitude)},
    {"offset", "float64", 1, getter(&Lfo::get_offset), setter(&Lfo::set_offset)},
    {"interval", "float64", 1, getter(&Lfo::get_interval), setter(&Lfo::set_interval)},
};

}  // namespace

constinit const BoxClass Lfo::kClass = {"kov.lfo", kMethods, kAttrs, [](std::span<atom> args) {
                                            return std::unique_ptr<NativeObject>(std::make_unique<Lfo>(args));
                                        }};
const BoxClass &lfo_class() {
    return Lfo::kClass;
}

}  // namespace kov::patching
