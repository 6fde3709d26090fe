// Sets made from the real-time clock thread: queued to low and applied there, the newest
// winning, with the record field only ever written on the main thread.
#include <atomic>

#include "kovhost/sched/sched.hpp"
#include "tests/host/api/probe_fixture.hpp"

namespace kov::test {
namespace {

class AttributesThreaded : public ProbeTest {
  protected:
    void TearDown() override {
        ProbeTest::TearDown();
        sched::set_mode(sched::Mode::virtual_time);
    }
};

TEST_F(AttributesThreaded, ClockThreadSetsAreAppliedFromLowNewestLast) {
    probe_object *x = probe();
    sched::set_mode(sched::Mode::real_time);
    std::atomic<int> sent{0};
    sched::Clock *c = nullptr;
    c = sched::clock_create(x, [&] {
        atom v = A(sent.load() + 1);
        typedmess(x, gensym("usurp"), 1, &v);
        if (sent.fetch_add(1) + 1 < 40) sched::clock_arm(c, 1);
    });
    sched::clock_arm(c, 1);
    int32_t last_seen = 0;
    bool monotonic = true;
    for (int i = 0; i < 200 && sent.load() < 40; ++i) {
        sched::run_for(2);
        if (x->usurp < last_seen) monotonic = false;
        last_seen = x->usurp;
    }
    sched::clock_destroy(c);
    sched::run_idle();
    EXPECT_EQ(sent.load(), 40);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(x->usurp, 40);
}

}  // namespace
}  // namespace kov::test
