// kov.scale: maps a number from the range @in (low high) to the range @out (low high), straight
// along the line through them; with @clip 1 the answer stays inside @out.
#include <algorithm>
#include <memory>

#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

class Scale : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit Scale(std::span<atom> args) : PatchingBox(kClass, 1) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
    }

    void on_number(std::span<const atom> a) {
        double v = 0;
        if (!count_is(*this, a, 1, "a number") || !number_at(*this, a, 0, "the value", &v)) return;
        double t = (v - in_[0]) / (in_[1] - in_[0]);
        double out = out_[0] + t * (out_[1] - out_[0]);
        if (clip_) out = std::clamp(out, std::min(out_[0], out_[1]), std::max(out_[0], out_[1]));
        send_float(0, out);
    }

    std::vector<atom> get_in() const { return floats({in_[0], in_[1]}); }
    bool set_in(std::span<const atom> v) {
        double lo = 0, hi = 0;
        if (!pair(v, "in", &lo, &hi)) return false;
        // An empty input range maps every number to nowhere.
        if (lo == hi) {
            refuse("in must be two different numbers, not " + number_text(lo) + " twice");
            return false;
        }
        in_[0] = lo;
        in_[1] = hi;
        return true;
    }
    std::vector<atom> get_out() const { return floats({out_[0], out_[1]}); }
    bool set_out(std::span<const atom> v) { return pair(v, "out", &out_[0], &out_[1]); }
    std::vector<atom> get_clip() const { return longs({clip_ ? 1 : 0}); }
    bool set_clip(std::span<const atom> v) {
        double c = 0;
        if (!count_is(*this, v, 1, "clip") || !number_at(*this, v, 0, "clip", &c)) return false;
        clip_ = c != 0;
        return true;
    }

  private:
    bool pair(std::span<const atom> v, const char *what, double *lo, double *hi) {
        double a = 0, b = 0;
        if (!count_is(*this, v, 2, what) || !number_at(*this, v, 0, what, &a) ||
            !number_at(*this, v, 1, what, &b))
            return false;
        *lo = a;
        *hi = b;
        return true;
    }

    double in_[2] = {0, 1}, out_[2] = {0, 1};
    bool clip_ = false;
};

const BoxMethod kMethods[] = {
    {"int", "long", method(&Scale::on_number)},
    {"float", "float", method(&Scale::on_number)},
};
const BoxAttr kAttrs[] = {
    {"in", "float64", 2, getter(&Scale::get_in), setter(&Scale::set_in)},
    {"out", "float64", 2, getter(&Scale::get_out), setter(&Scale::set_out)},
    {"clip", "long", 1, getter(&Scale::get_clip), setter(&Scale::set_clip)},
};

}  // namespace

constinit const BoxClass Scale::kClass = {
    "kov.scale", kMethods, kAttrs,
    [](std::span<atom> args) { return std::unique_ptr<NativeObject>(std::make_unique<Scale>(args)); }};
const BoxClass &scale_class() {
    return Scale::kClass;
}

}  // namespace kov::patching
