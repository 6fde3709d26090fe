// Small calls a patch makes all the time: interning a name, setting an attribute of the
// world, passing a message on with a send message.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/floor.hpp"
#include "bench/host_session.hpp"
#include "kovhost/sched/sched.hpp"
#include "plugin/world/world_object.h"

namespace {

using kov::bench::against_floor;

// gensym of names already interned, against finding the same texts in a plain hash map
// (the least an interner has to do).
void Gensym(benchmark::State &state) {
    kov::bench::start_host();
    std::vector<std::string> names;
    std::unordered_map<std::string_view, symbol *> plain;
    for (int i = 0; i < 64; ++i) names.push_back("bench_name_" + std::to_string(i));
    for (const std::string &n : names) plain.emplace(n, gensym(n.c_str()));
    size_t i = 0, j = 0;
    against_floor(
        state, 1024, [&] { benchmark::DoNotOptimize(gensym(names[i++ % names.size()].c_str())); },
        [&] {
            const std::string &n = names[j++ % names.size()];
            benchmark::DoNotOptimize(plain.find(std::string_view(n.c_str()))->second);
        });
}

// erase_color on the world, which passes it on to its renderer and node, against those two
// sets made directly.
void AttributeSet(benchmark::State &state) {
    kov::bench::start_host();
    void *w = kov::bench::make_world("@size 64 48");
    auto *x = static_cast<world_object *>(w);
    atom c[4];
    for (int k = 0; k < 4; ++k) atom_setfloat(&c[k], 0.5);
    symbol *erase_color = gensym("erase_color");
    against_floor(
        state, 256, [&] { object_attr_setvalueof(w, erase_color, 4, c); },
        [&] {
            object_attr_setvalueof(x->render, erase_color, 4, c);
            object_attr_setvalueof(x->node, erase_color, 4, c);
        });
    kov::bench::free_world(w);
}

// "sendnode getfinalpassoutname" passed on by the world (queued to low, then run), against
// the same message posted to low for the node directly.
void WorldSend(benchmark::State &state) {
    kov::bench::start_host();
    void *w = kov::bench::make_world("@size 64 48");
    auto *x = static_cast<world_object *>(w);
    symbol *sendnode = gensym("sendnode"), *query = gensym("getfinalpassoutname");
    atom message;
    atom_setsym(&message, query);
    against_floor(
        state, 256,
        [&] {
            typedmess(w, sendnode, 1, &message);
            kov::sched::run_idle();
        },
        [&] {
            kov::sched::post_low(nullptr, [&] {
                atom result{};
                object_method_typed(x->node, query, 0, nullptr, &result);
                benchmark::DoNotOptimize(result);
            });
            kov::sched::run_idle();
        });
    kov::bench::free_world(w);
}

BENCHMARK(Gensym)->UseManualTime();
BENCHMARK(AttributeSet)->UseManualTime();
BENCHMARK(WorldSend)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
