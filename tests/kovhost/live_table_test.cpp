// The live table: a handle is live from its registration to its unregistration, for every
// thread, however recently a thread found it live before.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "kovhost/api/handle_table.hpp"
#include "kovhost/api/object.hpp"
#include "kovhost/api/object_state.hpp"

namespace kov {
namespace {

struct Thing : NativeObject {
    Thing() : NativeObject("thing") {}
};

// A header at one address given to one object, then to another, as a freed record's memory
// can be handed to the next object made.
TEST(LiveTable, AnAddressRegisteredAgainAnswersItsNewObject) {
    Thing first, second;
    kov_object header{&first, kObjectMagic};
    register_handle(&header, &first);
    EXPECT_EQ(find_live(&header), &first);
    unregister_handle(&header);
    EXPECT_EQ(find_live(&header), nullptr);
    header.o_impl = &second;
    register_handle(&header, &second);
    EXPECT_EQ(find_live(&header), &second);
    header.o_magic = 0;  // a header overwritten while registered is refused, found before or not
    EXPECT_EQ(find_live(&header), nullptr);
    unregister_handle(&header);
}

// Another thread found the handle live just before it was freed here: its next lookup of it
// finds nothing.
TEST(LiveTable, ThreadedLookupsSeeAFreeMadeElsewhere) {
    auto thing = std::make_unique<Thing>();
    const void *handle = thing->handle();
    std::promise<HostObject *> before, after;
    std::promise<void> freed;
    std::thread other([&] {
        before.set_value(find_live(handle));
        freed.get_future().wait();
        after.set_value(find_live(handle));
    });
    EXPECT_EQ(before.get_future().get(), thing.get());
    thing.reset();
    freed.set_value();
    EXPECT_EQ(after.get_future().get(), nullptr);
    other.join();
    EXPECT_EQ(find_live(handle), nullptr);
}

// Random registrations and frees checked against an ordered map after every step. A few
// handles in a small table make long runs that wrap past its end, so a free that leaves a
// hole in a run (a later handle no longer found) or moves an entry before its home shows up;
// thousands make the table grow many times while entries are held.
TEST(HandleTable, AnswersAsAMapDoesThroughRegistrationsFreesAndGrowth) {
    struct Case {
        int handles;
        std::uintptr_t spacing;  // records of one size, or pages apart
        int steps;
    };
    for (Case c : {Case{12, 16, 20000}, Case{12, 4096, 20000}, Case{3000, 48, 40000}}) {
        SCOPED_TRACE(testing::Message() << c.handles << " handles " << c.spacing << " apart");
        std::vector<const void *> handles;
        for (int i = 0; i < c.handles; ++i)
            handles.push_back(
                reinterpret_cast<const void *>(0x10000 + c.spacing * static_cast<std::uintptr_t>(i)));
        HandleTable table;
        std::map<const void *, HostObject *> expected;
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pick(0, c.handles - 1);
        for (int step = 0; step < c.steps; ++step) {
            const void *h = handles[static_cast<size_t>(pick(random))];
            if (random() % 3 == 0) {
                auto it = expected.find(h);
                EXPECT_EQ(table.erase(h), it == expected.end() ? nullptr : it->second);
                if (it != expected.end()) expected.erase(it);
            } else {
                auto *object = reinterpret_cast<HostObject *>(0x100 + 8 * static_cast<std::uintptr_t>(step));
                table.insert(h, object);
                expected[h] = object;
            }
            ASSERT_EQ(table.size(), expected.size());
            if (c.handles > 100 && step % 97 != 0) continue;  // a full check now and then
            for (const void *each : handles) {
                auto it = expected.find(each);
                ASSERT_EQ(table.find(each), it == expected.end() ? nullptr : it->second) << "step " << step;
            }
        }
        std::map<const void *, HostObject *> listed;
        table.each([&](const void *h, HostObject *o) { EXPECT_TRUE(listed.emplace(h, o).second); });
        EXPECT_EQ(listed, expected);
    }
}

}  // namespace
}  // namespace kov
