// The mouse manipulator: its settings only; it turns nothing in the software raster.
#include "kovhost/companions/box.hpp"

namespace kov::companions {

using namespace zel;

namespace {

class Handle : public LibraryObject {
  public:
    explicit Handle(symbol *drawto) : LibraryObject("zel_gl_handle") {
        add_attr("auto_handle", AttrType::long_, {long_atom(0)});
        add_attr("enable", AttrType::long_, {long_atom(1)});
        add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
    }
};

[[maybe_unused]] const bool registered = [] {
    register_native_library_class("zel_gl_handle", [](const Slots &slots) -> std::unique_ptr<NativeObject> {
        return std::make_unique<Handle>(static_cast<symbol *>(slots[0]));
    });
    register_native_box_class("zel.gl.handle", [](std::span<atom> args) -> std::unique_ptr<NativeObject> {
        return std::make_unique<CompanionBox>("zel.gl.handle", std::make_unique<Handle>(first_symbol(args)));
    });
    return true;
}();

}  // namespace
}  // namespace kov::companions
