// Matrices: n-dimensional arrays of planes of char, long, float32 or float64, described by
// a matrix_info record and exchanged with "getinfo" / "setinfo"; registered by name.
#pragma once

#include <cstdint>
#include <vector>

#include "kov/zel_api.h"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/pixels.hpp"
#include "kovhost/mem/memory_cap.hpp"

namespace kov::zel {

class Matrix : public LibraryObject {
  public:
    // Registered under name unless it is null or empty; starts as one cell of 4 char planes.
    explicit Matrix(symbol *name = nullptr);
    // Registered under name and holding an image's cells from the start (see adopt_rgba), so
    // that no one-cell matrix is made first: under a memory cap that an image fills exactly,
    // those four bytes would be refused.
    // *adopted says whether it took them (else it is one cell, as the other constructor makes).
    Matrix(symbol *name, int width, int height, BigBuffer &&cells, kov_err *adopted);

    const matrix_info &info() const { return info_; }
    // Takes type, dimcount, dim and planecount from in; computes strides and byte size and
    // reallocates the data, zeroed. An impossible description, or cells there is no memory
    // for (KOV_ERR_OUT_OF_MEMORY), changes nothing and is reported.
    kov_err set_info(const matrix_info &in);
    // A two-dimensional 4-plane char matrix of width × height holding cells, which must be
    // exactly that size: an image read elsewhere becomes the matrix without a copy.
    kov_err adopt_rgba(int width, int height, BigBuffer &&cells);
    // A two-dimensional 4-plane char matrix of width × height.
    kov_err set_rgba(int width, int height);
    // 4 char planes shaped like the texture: 3 dimensions when it is deeper than 1, else 2
    // when it is taller than 1, else 1.
    kov_err shape_like(int width, int height, int depth);
    // 4 char planes, any dimension count.
    bool is_rgba() const;
    // The first plane of cells [x, y] (y = 0 in one dimension) as RGBA8; empty unless is_rgba.
    // Handed out for writing: the cells count as changed.
    PixelView rgba() {
        cells_changed();
        return rgba_to_read();
    }
    // The same, for a caller that only reads them (a renderer showing the matrix).
    PixelView rgba_to_read();
    BigBuffer &data() {
        cells_changed();
        return data_;
    }
    // A number that moves whenever the cells may have changed, unique among all matrices, so
    // that a renderer showing them uploads them again only when it moves. Once a plug-in has
    // been given the cells' address it may write through it at any time: it moves at every
    // look from then on, until the cells are reallocated.
    uint64_t changes() const {
        if (handed_out_) cells_changed();
        return changes_;
    }
    // Copies the texture registered under name in: it must exist and the matrix must be
    // 4 planes of char shaped width, height and depth like it (trailing sizes of 1 optional).
    kov_err copy_texture(symbol *texture_name);

  protected:
    const MethodTable &methods() const override;

  private:
    // "zel_gl_texture NAME": copy_texture, typed only.
    void copy_texture_call(Call &call);
    // (matrix_info *): the description, read or set; answers the record, or null when refused.
    void getinfo(Call &call);
    void setinfo(Call &call);
    // The cells.
    void getdata(Call &call);
    // Checks in and works out the record and byte size it describes; reports what is wrong.
    bool check_info(const matrix_info &in, matrix_info *next, size_t *size) const;

    void cells_changed() const;

    matrix_info info_{};
    BigBuffer data_;  // counted against the memory cap
    mutable uint64_t changes_ = 0;
    bool handed_out_ = false;  // a plug-in has the cells' address
};

Matrix *find_matrix(symbol *name);

}  // namespace kov::zel
