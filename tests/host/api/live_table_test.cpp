// The live table: a handle is live from its registration to its unregistration, for every
// thread, however recently a thread found it live before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "kovhost/api/classes.hpp"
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

// The addresses of an object and its header, both freed: only the numbers are kept.
[[gnu::noinline]] std::pair<std::uintptr_t, std::uintptr_t> freed_thing() {
    auto freed = std::make_unique<Thing>();
    const std::pair<std::uintptr_t, std::uintptr_t> at{reinterpret_cast<std::uintptr_t>(freed.get()),
                                                       reinterpret_cast<std::uintptr_t>(freed->handle())};
    return at;
}

// What a plug-in might write over a live header (a native object's own, and a record of the
// kind a plug-in box holds), and pointers that are no handle: each is refused without reading
// memory that is not a live object (ASan watches the freed ones), and a header written back
// as it was is found again.
TEST(LiveTable, RefusesOverwrittenHeadersAndPointersThatAreNoHandle) {
    Thing thing, other;
    const auto [dead_object, dead_handle] = freed_thing();
    kov_class cls;
    cls.name = "box";
    cls.size = 48;
    std::unique_ptr<HostObject> box(PluginBox::make(&cls));
    kov_object *record = box->handle();
    auto *bytes = reinterpret_cast<char *>(&thing);
    struct Case {
        const char *what;
        void *impl;
        std::uintptr_t magic;
    };
    const Case cases[] = {
        {"magic cleared", nullptr, 0},  // o_impl left as it was
        {"impl null", nullptr, kObjectMagic},
        {"impl another live object", &other, kObjectMagic},
        {"impl a freed object", reinterpret_cast<void *>(dead_object), kObjectMagic},
        {"impl inside an object", bytes + 64, kObjectMagic},
        {"impl unaligned", bytes + 8, kObjectMagic},
        {"impl where nothing was made", reinterpret_cast<void *>(0x5a5a00000000), kObjectMagic},
        {"impl outside user space", reinterpret_cast<void *>(~std::uintptr_t{0x3f}), kObjectMagic}};
    for (auto [header, owner] :
         {std::pair<kov_object *, HostObject *>{thing.handle(), &thing}, {record, box.get()}}) {
        const kov_object kept = *header;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.what << (header == record ? " in a record" : " in a native"));
            header->o_impl = c.magic == 0 ? kept.o_impl : c.impl;
            header->o_magic = c.magic;
            EXPECT_EQ(find_live(header), nullptr);
            *header = kept;
            EXPECT_EQ(find_live(header), owner);
        }
    }
    for (const void *p : {static_cast<const void *>(nullptr), reinterpret_cast<const void *>(dead_handle),
                          static_cast<const void *>(&thing), static_cast<const void *>(bytes + 24),
                          static_cast<const void *>(bytes + 1), static_cast<const void *>(bytes + 64),
                          static_cast<const void *>(reinterpret_cast<char *>(record) + 16),
                          reinterpret_cast<const void *>(0x5a5a00000000),
                          reinterpret_cast<const void *>(~std::uintptr_t{0x3f})})
        EXPECT_EQ(find_live(p), nullptr) << p;
    // A box freed: its record, the box and the header a native would have there are all dead.
    const auto gone = reinterpret_cast<std::uintptr_t>(record);
    box.reset();
    for (std::uintptr_t at : {gone, gone - kRecordOffset, gone - kRecordOffset + 16})
        EXPECT_EQ(find_live(reinterpret_cast<const void *>(at)), nullptr);
}

// Objects made and freed on several threads at once, each finding its own live, while their
// first marks in fresh address ranges race with each other's.
TEST(LiveTable, ThreadedRegistrationsEachFindTheirOwn) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> missed(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&missed, t] {
            for (int round = 0; round < 50; ++round) {
                std::vector<std::unique_ptr<Thing>> made;
                for (int i = 0; i < 40; ++i) made.push_back(std::make_unique<Thing>());
                for (auto &m : made)
                    if (find_live(m->handle()) != m.get()) ++missed[static_cast<size_t>(t)];
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(missed, std::vector<int>(kThreads, 0));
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
