// kov.ticker: a bang every @interval ms on the host's clock while it runs. A start bangs at once,
// in the context it was asked from; every later bang leaves from low (the clock hands it on).
#include <memory>

#include "kovhost/patching/box_clock.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

class Ticker : public PatchingBox {
  public:
    static const BoxClass kClass;
    explicit Ticker(std::span<atom> args) : PatchingBox(kClass, 1), clock_(handle(), [this] { tick(); }) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
    }

    void on_int(std::span<const atom> a) {
        double v = 0;
        if (!count_is(*this, a, 1, "int") || !number_at(*this, a, 0, "int", &v)) return;
        v != 0 ? start() : stop_ticking();
    }
    void on_start(std::span<const atom> a) {
        if (count_is(*this, a, 0, "start")) start();
    }
    void on_stop(std::span<const atom> a) {
        if (count_is(*this, a, 0, "stop")) stop_ticking();
    }
    std::vector<atom> get_interval() const { return floats({interval_ms_}); }
    bool set_interval(std::span<const atom> v) {
        double ms = 0;
        if (!count_is(*this, v, 1, "interval") || !number_at(*this, v, 0, "interval", &ms)) return false;
        if (ms <= 0) {
            refuse("interval must be more than 0 ms, not " + number_text(ms));
            return false;
        }
        interval_ms_ = ms;
        clock_.set_interval(ms);
        return true;
    }

  private:
    void start() {
        clock_.start(interval_ms_);
        send_bang(0);
    }
    void stop_ticking() { clock_.stop(); }
    void tick() {  // runs on: low
        if (clock_.running()) send_bang(0);
    }

    double interval_ms_ = 100;
    BoxClock clock_;
};

const BoxMethod kMethods[] = {
    {"int", "long", method(&Ticker::on_int)}, {"float", "float", method(&Ticker::on_int)},
    {"bang", "", method(&Ticker::on_start)},  {"start", "", method(&Ticker::on_start)},
    {"stop", "", method(&Ticker::on_stop)},
};
const BoxAttr kAttrs[] = {
    {"interval", "float64", 1, getter(&Ticker::get_interval), setter(&Ticker::set_interval)},
};

}  // namespace

constinit const BoxClass Ticker::kClass = {
    "kov.ticker", kMethods, kAttrs,
    [](std::span<atom> args) { return std::unique_ptr<NativeObject>(std::make_unique<Ticker>(args)); }};
const BoxClass &ticker_class() {
    return Ticker::kClass;
}

}  // namespace kov::patching
