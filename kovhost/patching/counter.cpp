// kov.counter: outputs the count on each bang, then steps it by one from @min to @max, wrapping
// back to @min or staying at @max (@mode wrap or clamp). `set N` makes N the next count; `reset`, @min.
#include <algorithm>
#include <cmath>
#include <memory>

#include "kovhost/api/symbols.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

// Whether n is a whole number a count can hold (a cast of a larger one would be undefined).
bool whole(double n) {
    return std::fabs(n) < 9.0e18 && n == std::trunc(n);
}

class Counter : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit Counter(std::span<atom> args) : PatchingBox(kClass, 1) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
        next_ = min_;
    }

    void on_bang(std::span<const atom> a) {
        if (!count_is(*this, a, 0, "bang")) return;
        const atom_long out = next_;
        if (next_ < max_)
            ++next_;
        else if (wrap_)
            next_ = min_;
        send_long(0, out);
    }
    void on_set(std::span<const atom> a) {
        double n = 0;
        if (!count_is(*this, a, 1, "set") || !number_at(*this, a, 0, "set", &n)) return;
        if (!whole(n) || n < double(min_) || n > double(max_)) {
            refuse("set takes a whole number from " + std::to_string(min_) + " to " + std::to_string(max_) +
                   ", not " + number_text(n));
            return;
        }
        next_ = atom_long(n);
    }
    void on_reset(std::span<const atom> a) {
        if (count_is(*this, a, 0, "reset")) next_ = min_;
    }

    std::vector<atom> get_min() const { return longs({min_}); }
    std::vector<atom> get_max() const { return longs({max_}); }
    bool set_min(std::span<const atom> v) { return set_bound(v, "min", &min_); }
    bool set_max(std::span<const atom> v) { return set_bound(v, "max", &max_); }
    std::vector<atom> get_mode() const {
        atom a{};
        atom_setsym(&a, intern(wrap_ ? "wrap" : "clamp"));
        return {a};
    }
    bool set_mode(std::span<const atom> v) {
        if (v.size() == 1 && v[0].a_type == KOV_A_SYM) {
            std::string_view m = v[0].a_w.w_sym->s_name;
            if (m == "wrap" || m == "clamp") {
                wrap_ = m == "wrap";
                return true;
            }
        }
        refuse("mode is wrap or clamp");
        return false;
    }

  private:
    bool set_bound(std::span<const atom> v, const char *what, atom_long *bound) {
        double n = 0;
        if (!count_is(*this, v, 1, what) || !number_at(*this, v, 0, what, &n)) return false;
        if (!whole(n)) {
            refuse(std::string(what) + " must be a whole number, not " + number_text(n));
            return false;
        }
        const atom_long lo = bound == &min_ ? atom_long(n) : min_, hi = bound == &max_ ? atom_long(n) : max_;
        if (lo > hi) {
            refuse("min " + std::to_string(lo) + " is above max " + std::to_string(hi));
            return false;
        }
        *bound = atom_long(n);
        next_ = std::clamp(next_, min_, max_);
        return true;
    }

    atom_long min_ = 0;
    atom_long max_ = 2147483647;
    bool wrap_ = true;
    atom_long next_ = 0;
};

const BoxMethod kMethods[] = {
    {"bang", "", method(&Counter::on_bang)},
    {"set", "long", method(&Counter::on_set)},
    {"reset", "", method(&Counter::on_reset)},
};
const BoxAttr kAttrs[] = {
    {"min", "long", 1, getter(&Counter::get_min), setter(&Counter::set_min)},
    {"max", "long", 1, getter(&Counter::get_max), setter(&Counter::set_max)},
    {"mode", "symbol", 1, getter(&Counter::get_mode), setter(&Counter::set_mode)},
};

}  // namespace

constinit const BoxClass Counter::kClass = {
    "kov.counter", kMethods, kAttrs,
    [](std::span<atom> args) { return std::unique_ptr<NativeObject>(std::make_unique<Counter>(args)); }};
const BoxClass &counter_class() {
    return Counter::kClass;
}

}  // namespace kov::patching
