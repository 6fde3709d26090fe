// What a constructor made, found from the registrations it caused: in order, without what was
// freed again, and handed on to an enclosing recorder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"

namespace kov {
namespace {

struct Thing : NativeObject {
    Thing() : NativeObject("thing") {}
};

std::vector<HostObject *> objects(const std::vector<MadeObject> &made) {
    std::vector<HostObject *> out;
    for (const MadeObject &m : made) out.push_back(m.object);
    return out;
}

TEST(MadeRecorder, SeesWhatWasRegisteredInItsLifeAndIsStillLive) {
    auto before = std::make_unique<Thing>();
    MadeRecorder outer;
    auto a = std::make_unique<Thing>();
    std::unique_ptr<Thing> kept;
    {
        MadeRecorder inner;
        auto b = std::make_unique<Thing>();
        auto gone = std::make_unique<Thing>();
        gone.reset();
        auto c = std::make_unique<Thing>();
        EXPECT_EQ(objects(inner.still_live()), (std::vector<HostObject *>{b.get(), c.get()}));
        kept = std::move(b);
    }  // c freed here, after the inner recorder handed what it saw to the outer one
    EXPECT_EQ(objects(outer.still_live()), (std::vector<HostObject *>{a.get(), kept.get()}));
}

}  // namespace
}  // namespace kov
