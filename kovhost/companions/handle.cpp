// The mouse manipulator: its settings only; it turns nothing in the software raster.
#include "kovhost/companions/companion_classes.hpp"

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

}  // namespace

std::unique_ptr<zel::LibraryObject> make_handle(symbol *drawto) {
    return std::make_unique<Handle>(drawto);
}

}  // namespace kov::companions
