// The read-back: on "draw" it starts reading the texture named by its "texture" attribute
// and names, in "out_name", its registered matrix holding the previous draw's pixels. The
// first draw, and the first after the texture's size changes, name none.
#include <memory>
#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/companion_classes.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/library/texture.hpp"

namespace kov::companions {

using namespace zel;

namespace {

class Asyncread : public LibraryObject {
  public:
    explicit Asyncread(symbol *drawto)
        : LibraryObject("zel_gl_asyncread"), matrix_(std::make_unique<Matrix>(unique_name())) {
        add_attr("automatic", AttrType::long_, {long_atom(1)});
        add_attr("drawto", AttrType::sym, {sym_atom(drawto != nullptr ? drawto : _zel_sym_nothing)});
        add_attr("texture", AttrType::sym, {sym_atom(_zel_sym_nothing)});
        add_attr("out_name", AttrType::sym, {sym_atom(_zel_sym_nothing)});
        set_host_owned(*matrix_);
    }

  protected:
    const MethodTable &methods() const override {
        static constexpr Method rows[] = {on<&Asyncread::draw_call>("draw")};
        static const MethodTable table(rows);
        return table;
    }

  private:
    void draw_call(Call &) { draw(); }
    void draw() {
        symbol *name = get_sym(S<"texture">());
        Texture *t = find_texture(name);
        // A failed read names no matrix, so nobody is handed an old frame as this one.
        store(S<"out_name">(), {sym_atom(_zel_sym_nothing)});
        if (t == nullptr) {
            report_error(std::string("no texture named ") + (name != nullptr ? name->s_name : ""));
            return;
        }
        if (reader_ == nullptr || reader_renderer_ != &renderer()) {
            reader_ = renderer().async_reader();
            reader_renderer_ = &renderer();
        }
        // Its pixels are not this frame's (the texture said why): a stale image named as the
        // frame would be saved or passed on as if it were.
        if (t->short_of_size()) return;
        if (matrix_->shape_like(t->width(), t->height(), t->depth()) != KOV_ERR_NONE) return;
        if (reader_->read(t->surface(), matrix_->data().data()))
            store(S<"out_name">(), {sym_atom(matrix_->name())});
    }

    std::unique_ptr<Matrix> matrix_;  // owned; registered under its own unique name
    std::unique_ptr<AsyncReader> reader_;
    const Renderer *reader_renderer_ = nullptr;  // the renderer that made reader_
};

}  // namespace

std::unique_ptr<zel::LibraryObject> make_asyncread(symbol *drawto) {
    return std::make_unique<Asyncread>(drawto);
}

}  // namespace kov::companions
