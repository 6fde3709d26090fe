// The matrix wrapper: one matrix, registered under the wrapper's name, handed out by
// "getmatrix".
#include <memory>
#include <string>

#include "kovhost/companions/companion_classes.hpp"
#include "kovhost/library/matrix.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

using namespace zel;

namespace {

class MatrixWrapper : public LibraryObject {
  public:
    explicit MatrixWrapper(symbol *name) : LibraryObject("zel_matrix_wrapper") {
        if (name == nullptr || name == _zel_sym_nothing || registered_handle(name) != nullptr)
            name = unique_name();
        add_attr("name", AttrType::sym, {sym_atom(name)});
        matrix_ = std::make_unique<Matrix>(name);
        set_host_owned(*matrix_);
    }

  protected:
    const MethodTable &methods() const override {
        static constexpr Method rows[] = {on<&MatrixWrapper::getmatrix>("getmatrix")};
        static const MethodTable table(rows);
        return table;
    }
    bool accept(symbol *attr, std::vector<atom> &value) override {
        if (attr != _zel_sym_name) return true;
        symbol *s = value[0].a_w.w_sym;
        void *holder = registered_handle(s);
        if (s == _zel_sym_nothing || (holder != nullptr && holder != matrix_->handle())) {
            report_error(std::string("name ") + s->s_name + " is empty or already in use");
            return false;
        }
        return true;
    }
    void changed(symbol *attr, const std::vector<atom> &) override {
        if (attr != _zel_sym_name) return;
        atom v = sym_atom(name());
        matrix_->attr_set(_zel_sym_name, std::span<atom>(&v, 1));
    }

  private:
    void getmatrix(Call &call) { call.answer_object(matrix_->handle()); }

    std::unique_ptr<Matrix> matrix_;  // owned; registered under the wrapper's name
};

}  // namespace

std::unique_ptr<zel::LibraryObject> make_matrix_wrapper(symbol *name) {
    return std::make_unique<MatrixWrapper>(name);
}

}  // namespace kov::companions
