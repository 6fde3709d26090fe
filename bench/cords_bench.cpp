// Cords: a message delivered down a cord against the same message sent straight to the box, and
// one outlet fanned out to many cords, whose cost per cord must not grow with their number.
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/api/classes.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/outlets.hpp"

namespace {

using kov::bench::against_floor;

void *make(const char *cls) {
    void *box = kov::make_box(cls, {});
    if (box == nullptr) std::abort();
    return box;
}

// A bang leaving a ticker's outlet down a cord to a counter (which counts and sends to no one),
// against the same bang sent to the counter with typedmess.
void CordDelivery(benchmark::State &state) {
    kov::bench::start_host();
    void *from = make("kov.ticker"), *to = make("kov.counter");
    kov::connect(from, 0, to, 0);
    kov::Outlet *out = kov::outlets_of(*kov::find_live(from))[0];
    symbol *bang = gensym("bang");
    against_floor(
        state, 4096, [&] { kov::outlet_send(*out, bang, {}); }, [&] { typedmess(to, bang, 0, nullptr); });
    object_free(from);
    object_free(to);
    kov::bench::idle();
}

// One bang down n cords, per cord, against n typedmess calls to the same n counters: the ratio
// stays the same from 10 to 10,000 cords when delivery is linear in their number.
void FanOut(benchmark::State &state) {
    kov::bench::start_host();
    const long n = kov::bench::smoke_cap(state.range(0));
    void *from = make("kov.ticker");
    std::vector<void *> to;
    for (long i = 0; i < n; ++i) {
        to.push_back(make("kov.counter"));
        kov::connect(from, 0, to.back(), 0);
    }
    kov::Outlet *out = kov::outlets_of(*kov::find_live(from))[0];
    symbol *bang = gensym("bang");
    kov::bench::against_floor(
        state, 4, [&] { kov::outlet_send(*out, bang, {}); },
        [&] {
            for (void *t : to) typedmess(t, bang, 0, nullptr);
        },
        {.case_ops = double(n), .floor_ops = double(n)});
    state.counters["cords"] = double(n);
    object_free(from);
    for (void *t : to) object_free(t);
    kov::bench::idle();
}

}  // namespace

BENCHMARK(CordDelivery)->UseManualTime();
BENCHMARK(FanOut)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();
