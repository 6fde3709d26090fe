// kov.ramp: `TARGET… MS` moves its output from the current values to the targets in MS ms, one
// value (or list) every @grain ms, the last exactly the targets; a lone number jumps there at once.
// Its steps leave from low, handed on from the host's clock.
#include <algorithm>
#include <memory>

#include "kovhost/api/symbols.hpp"
#include "kovhost/patching/box_clock.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

class Ramp : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit Ramp(std::span<atom> args) : PatchingBox(kClass, 1), clock_(handle(), [this] { tick(); }) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
    }

    void on_number(std::span<const atom> a) {
        double v = 0;
        if (!count_is(*this, a, 1, "a number") || !number_at(*this, a, 0, "the value", &v)) return;
        clock_.stop();
        current_ = {v};
        output();
    }
    void on_list(std::span<const atom> a) {
        if (a.size() < 2) {
            refuse("a ramp takes TARGET… MS: at least two numbers, not " + std::to_string(a.size()));
            return;
        }
        std::vector<double> targets(a.size() - 1);
        for (size_t i = 0; i + 1 < a.size(); ++i)
            if (!number_at(*this, a, i, "a target", &targets[i])) return;
        double ms = 0;
        if (!number_at(*this, a, a.size() - 1, "the time", &ms)) return;
        if (ms < 0) {
            refuse("the time must not be negative, not " + number_text(ms));
            return;
        }
        // Values the ramp has not had before start from 0.
        current_.resize(targets.size(), 0.0);
        from_ = current_;
        to_ = std::move(targets);
        duration_ms_ = ms;
        if (ms == 0) {
            clock_.stop();
            current_ = to_;
            output();
            return;
        }
        clock_.start(grain_ms_);
    }
    void on_stop(std::span<const atom> a) {
        if (count_is(*this, a, 0, "stop")) clock_.stop();
    }

    std::vector<atom> get_grain() const { return floats({grain_ms_}); }
    bool set_grain(std::span<const atom> v) {
        double ms = 0;
        if (!count_is(*this, v, 1, "grain") || !number_at(*this, v, 0, "grain", &ms)) return false;
        if (ms <= 0) {
            refuse("grain must be more than 0 ms, not " + number_text(ms));
            return false;
        }
        grain_ms_ = ms;
        return true;
    }

  private:
    void tick() {  // runs on: low
        if (!clock_.running()) return;
        // Worked out from the firings counted, so a late queue never bends the line.
        const double t = std::min(1.0, double(clock_.fired()) * grain_ms_ / duration_ms_);
        for (size_t i = 0; i < current_.size(); ++i) current_[i] = from_[i] + (to_[i] - from_[i]) * t;
        if (t >= 1.0) {
            clock_.stop();
            current_ = to_;  // exactly, whatever the rounding on the way
        }
        output();
    }
    void output() {
        if (current_.size() == 1) {
            send_float(0, current_[0]);
            return;
        }
        std::vector<atom> list(current_.size());
        for (size_t i = 0; i < current_.size(); ++i) atom_setfloat(&list[i], current_[i]);
        send(0, intern("list"), list);
    }

    double grain_ms_ = 20;
    double duration_ms_ = 0;
    std::vector<double> current_ = {0.0}, from_, to_;
    BoxClock clock_;
};

const BoxMethod kMethods[] = {
    {"int", "long", method(&Ramp::on_number)},
    {"float", "float", method(&Ramp::on_number)},
    {"list", "any", method(&Ramp::on_list)},
    {"stop", "", method(&Ramp::on_stop)},
};
const BoxAttr kAttrs[] = {
    {"grain", "float64", 1, getter(&Ramp::get_grain), setter(&Ramp::set_grain)},
};

}  // namespace

constinit const BoxClass Ramp::kClass = {
    "kov.ramp", kMethods, kAttrs,
    [](std::span<atom> args) { return std::unique_ptr<NativeObject>(std::make_unique<Ramp>(args)); }};
const BoxClass &ramp_class() {
    return Ramp::kClass;
}

}  // namespace kov::patching
