// The companion box classes: each is made by name, is joined to its library-side object,
// and passes attributes on to it.
#include <gtest/gtest.h>

#include "kov/kov.h"
#include "tests/support/host_fixture.hpp"

namespace {

using kov::test::A;

class CompanionsBoxes : public kov::test::HostTest {};

TEST_F(CompanionsBoxes, EachBoxReachesItsLibraryObject) {
    struct Case {
        const char *box;
        const char *library_class;
        const char *attr;
    } cases[] = {
        {KOV_BOX_RENDER, ZEL_CLASS_RENDER, "ortho"},
        {KOV_BOX_CORNERPIN, ZEL_CLASS_CORNERPIN, "layer"},
        {KOV_BOX_PHYS_WORLD, ZEL_CLASS_PHYS_WORLD, "maxsubsteps"},
        {KOV_BOX_HANDLE, ZEL_CLASS_HANDLE, "auto_handle"},
        {KOV_BOX_ASYNCREAD, ZEL_CLASS_ASYNCREAD, "automatic"},
        {KOV_BOX_WINDOW, "zel_window", "fsaa"},
    };
    for (const Case &c : cases) {
        void *box = newinstance(gensym(c.box), 0, nullptr);
        ASSERT_NE(box, nullptr) << c.box;
        void *lib = kov_zel_obex_zelob_get(box);
        ASSERT_NE(lib, nullptr) << c.box;
        EXPECT_EQ(kov::from_handle(lib, "test")->class_name(), c.library_class);
        object_attr_setlong(box, gensym(c.attr), 2);
        EXPECT_EQ(zel_attr_getlong(lib, gensym(c.attr)), 2) << c.box;
        // The library object belongs to the box.
        zel_object_free(lib);
        EXPECT_EQ(take_console().size(), 1u) << c.box;
        freeobject(box);
    }
}

}  // namespace
