// The live table: a handle is live from its registration to its unregistration, for every
// thread, however recently a thread found it live before.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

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

}  // namespace
}  // namespace kov
