// Matrix storage, its description record and copying a texture in.
#include "kovhost/library/matrix.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "kovhost/library/registry.hpp"
#include "kovhost/library/texture.hpp"

namespace kov::zel {

namespace {
constexpr int64_t kMaxBytes = int64_t(1) << 30;

int element_size(const symbol *type) {
    if (type == _zel_sym_char) return 1;
    if (type == _zel_sym_long || type == _zel_sym_float32) return 4;
    if (type == _zel_sym_float64) return 8;
    return 0;
}

symbol *or_nothing(symbol *s) {
    return s != nullptr ? s : _zel_sym_nothing;
}

// One count for all matrices: a change number says which matrix's cells too.
std::atomic<uint64_t> change_count{0};
}  // namespace

void Matrix::cells_changed() const {
    changes_ = change_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

Matrix::Matrix(symbol *name) : LibraryObject("zel_matrix") {
    add_attr("name", AttrType::sym, {sym_atom(or_nothing(name))});
    if (name != nullptr && name != _zel_sym_nothing) register_by_name();
    set_rgba(1, 1);
}

Matrix::Matrix(symbol *name, int width, int height, BigBuffer &&cells, kov_err *adopted)
    : LibraryObject("zel_matrix") {
    add_attr("name", AttrType::sym, {sym_atom(or_nothing(name))});
    if (name != nullptr && name != _zel_sym_nothing) register_by_name();
    *adopted = adopt_rgba(width, height, std::move(cells));
    if (*adopted != KOV_ERR_NONE) set_rgba(1, 1);
}

bool Matrix::check_info(const matrix_info &in, matrix_info *next, size_t *size) const {
    int es = element_size(in.type);
    if (es == 0) {
        report_error(std::string("unknown element type ") +
                     (in.type != nullptr ? in.type->s_name : "(null)"));
        return false;
    }
    if (in.dimcount < 1 || in.dimcount > ZEL_MATRIX_MAX_DIMCOUNT || in.planecount < 1 || in.planecount > 32) {
        report_error("dimension or plane count out of range");
        return false;
    }
    *next = matrix_info{};
    next->type = in.type;
    next->flags = in.flags;
    next->dimcount = in.dimcount;
    next->planecount = in.planecount;
    int64_t bytes = int64_t(es) * in.planecount;
    for (int i = 0; i < in.dimcount; ++i) {
        if (in.dim[i] < 1) {
            report_error("dimension sizes must be at least 1");
            return false;
        }
        next->dim[i] = in.dim[i];
        next->dimstride[i] = int32_t(bytes);
        bytes *= in.dim[i];
        if (bytes > kMaxBytes) {
            report_error("matrix too large");
            return false;
        }
    }
    next->size = int32_t(bytes);
    *size = size_t(bytes);
    return true;
}

kov_err Matrix::set_info(const matrix_info &in) {
    matrix_info next;
    size_t bytes = 0;
    if (!check_info(in, &next, &bytes)) return KOV_ERR_GENERIC;
    // The same shape again keeps its cells: a frame copied into a matrix each time is not
    // cleared first only to be overwritten, and a read-back that shapes its matrix every frame
    // reuses one buffer.
    bool same_shape = next.type == info_.type && next.planecount == info_.planecount &&
                      next.dimcount == info_.dimcount && data_.size() == bytes &&
                      std::equal(next.dim, next.dim + next.dimcount, info_.dim);
    std::string why;
    if (!same_shape && !data_.allocate(bytes, &why)) {  // zeroed, and no larger than needed
        report_error("no room for its cells: " + why);
        return KOV_ERR_OUT_OF_MEMORY;
    }
    if (!same_shape) handed_out_ = false;  // an address handed out before is no longer its cells
    info_ = next;
    cells_changed();
    return KOV_ERR_NONE;
}

namespace {

// The info of a 4-plane char matrix, width x height: what images and windows are made of.
matrix_info rgba_info(int width, int height) {
    matrix_info in{};
    in.type = _zel_sym_char;
    in.dimcount = 2;
    in.dim[0] = width;
    in.dim[1] = height;
    in.planecount = 4;
    return in;
}

}  // namespace

kov_err Matrix::adopt_rgba(int width, int height, BigBuffer &&cells) {
    const matrix_info in = rgba_info(width, height);
    matrix_info next;
    size_t bytes = 0;
    if (!check_info(in, &next, &bytes)) return KOV_ERR_GENERIC;
    if (cells.size() != bytes) {
        report_error("cells of the wrong size");
        return KOV_ERR_GENERIC;
    }
    info_ = next;
    data_ = std::move(cells);
    handed_out_ = false;
    cells_changed();
    return KOV_ERR_NONE;
}

kov_err Matrix::set_rgba(int width, int height) {
    return set_info(rgba_info(width, height));
}

kov_err Matrix::shape_like(int width, int height, int depth) {
    matrix_info in{};
    in.type = _zel_sym_char;
    in.dimcount = depth > 1 ? 3 : height > 1 ? 2 : 1;
    in.dim[0] = width;
    in.dim[1] = height;
    in.dim[2] = depth;
    in.planecount = 4;
    return set_info(in);
}

bool Matrix::is_rgba() const {
    return info_.type == _zel_sym_char && info_.planecount == 4;
}

PixelView Matrix::rgba_to_read() {
    if (!is_rgba()) return {};
    int h = info_.dimcount > 1 ? info_.dim[1] : 1;
    long stride = info_.dimcount > 1 ? info_.dimstride[1] : long(info_.dim[0]) * 4;
    return {data_.data(), info_.dim[0], h, stride};
}

kov_err Matrix::copy_texture(symbol *texture_name) {
    Texture *t = find_texture(texture_name);
    if (t == nullptr) {
        report_error(std::string("no texture named ") + or_nothing(texture_name)->s_name);
        return KOV_ERR_GENERIC;
    }
    int want[3] = {t->width(), t->height(), t->depth()};
    bool fits = is_rgba() && info_.dimcount <= 3;
    for (int i = 0; fits && i < 3; ++i) {
        int have = i < info_.dimcount ? info_.dim[i] : 1;
        fits = have == want[i];
    }
    if (!fits) {
        report_error(std::string("matrix doesn't fit texture ") + texture_name->s_name);
        return KOV_ERR_GENERIC;
    }
    // A 4-plane char matrix shaped like the texture is laid out exactly like its pixels.
    t->surface().read_into(data().data());
    return KOV_ERR_NONE;
}

const MethodTable &Matrix::methods() const {
    static constexpr Method rows[] = {
        on<&Matrix::copy_texture_call>("zel_gl_texture", Takes::typed),
        on<&Matrix::getinfo>("getinfo", Takes::slots),
        on<&Matrix::setinfo>("setinfo", Takes::slots),
        on<&Matrix::getdata>("getdata", Takes::slots),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

void Matrix::copy_texture_call(Call &call) {
    std::span<const atom> args = call.atoms();
    if (args.size() != 1 || args[0].a_type != KOV_A_SYM) {
        report_error("zel_gl_texture needs one texture name");
        call.fail();
        return;
    }
    if (copy_texture(args[0].a_w.w_sym) != KOV_ERR_NONE) call.fail();
}

void Matrix::getinfo(Call &call) {
    auto *record = static_cast<matrix_info *>(call.slots()[0]);
    if (record == nullptr) return;
    *record = info_;
    call.answer_object(record);
}

void Matrix::setinfo(Call &call) {
    auto *record = static_cast<matrix_info *>(call.slots()[0]);
    if (record != nullptr && set_info(*record) == KOV_ERR_NONE) call.answer_object(record);
}

void Matrix::getdata(Call &call) {
    handed_out_ = true;
    call.answer_object(data().data());
}

Matrix *find_matrix(symbol *name) {
    return find_registered_as<Matrix>(name);
}

}  // namespace kov::zel
