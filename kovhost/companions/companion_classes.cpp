// Every class the host supplies to the plug-in, registered from one table: its library-side
// name (zel_object_new_imp), its box name (object_new_typed) and how each is made. The physics
// world is registered with the other physics classes (kovhost/physics/physics_classes.cpp).
#include "kovhost/companions/companion_classes.hpp"

#include <memory>
#include <span>
#include <string_view>

#include "kov/companions.h"
#include "kovhost/companions/box.hpp"
#include "kovhost/companions/cornerpin.hpp"
#include "kovhost/companions/node.hpp"
#include "kovhost/companions/window.hpp"
#include "kovhost/library/matrix.hpp"

namespace kov::companions {

namespace {

using MakeFromName = std::unique_ptr<zel::LibraryObject> (*)(symbol *name);
using MakeFromSlots = std::unique_ptr<zel::LibraryObject> (*)(const Slots &slots);
using MakeBox = std::unique_ptr<NativeObject> (*)(std::span<atom> args);

struct CompanionClass {
    const char *library_class;                // null: made only as a box
    const char *box_class;                    // null: made only library-side
    MakeFromName make;                        // from the box's first symbol, and from the first slot
    MakeFromSlots make_from_slots = nullptr;  // when the slots say more than a name
    MakeBox make_box = nullptr;               // a box of its own kind instead of a CompanionBox
};

template <class T>
std::unique_ptr<zel::LibraryObject> made(symbol *name) {
    return std::make_unique<T>(name);
}

std::unique_ptr<NativeObject> make_window_box(std::span<atom> args) {
    return std::make_unique<WindowBox>(args);
}

constexpr CompanionClass kClasses[] = {
    {nullptr, KOV_BOX_WINDOW, nullptr, nullptr, make_window_box},
    {ZEL_CLASS_RENDER, KOV_BOX_RENDER, make_render, make_render_from_slots},
    {ZEL_CLASS_NODE, nullptr, made<Node>},
    {ZEL_CLASS_CORNERPIN, KOV_BOX_CORNERPIN, made<Cornerpin>},
    {ZEL_CLASS_HANDLE, KOV_BOX_HANDLE, make_handle},
    {ZEL_CLASS_ASYNCREAD, KOV_BOX_ASYNCREAD, make_asyncread},
    {ZEL_CLASS_MATRIX_WRAPPER, nullptr, make_matrix_wrapper},
    {ZEL_CLASS_MATRIX, nullptr, made<zel::Matrix>},
};

constexpr bool same_name(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::string_view(a) == b;
}
constexpr bool names_unique() {
    for (size_t i = 0; i < std::size(kClasses); ++i)
        for (size_t j = i + 1; j < std::size(kClasses); ++j)
            if (same_name(kClasses[i].library_class, kClasses[j].library_class) ||
                same_name(kClasses[i].box_class, kClasses[j].box_class))
                return false;
    return true;
}
static_assert(names_unique(), "two companion classes share a name");

void register_class(const CompanionClass &c) {
    if (c.library_class != nullptr) {
        register_native_library_class(c.library_class,
                                      [c](const Slots &slots) -> std::unique_ptr<NativeObject> {
                                          if (c.make_from_slots != nullptr) return c.make_from_slots(slots);
                                          return c.make(static_cast<symbol *>(slots[0]));
                                      });
    }
    if (c.box_class != nullptr) {
        register_native_box_class(c.box_class, [c](std::span<atom> args) -> std::unique_ptr<NativeObject> {
            if (c.make_box != nullptr) return c.make_box(args);
            return std::make_unique<CompanionBox>(c.box_class, c.make(first_symbol(args)));
        });
    }
}

[[maybe_unused]] const bool registered = [] {
    for (const CompanionClass &c : kClasses) register_class(c);
    return true;
}();

}  // namespace
}  // namespace kov::companions
