// What draws into which drawing context, so a renderer can draw a frame without knowing the
// objects of the patch, and which drawing contexts exist.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kov/kov_types.h"
#include "kovhost/companions/drawing_index.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/pixels.hpp"
#include "kovhost/library/surface.hpp"
#include "kovhost/render/draw_list.hpp"

namespace kov::companions {

// An object that draws into a named drawing context each frame. Drawables are found through an
// index per context, ordered by layer: a frame costs what its own context holds, however many
// other worlds the patch has.
class Drawable {
  public:
    Drawable();
    virtual ~Drawable();  // leaves the index
    Drawable(const Drawable &) = delete;
    Drawable &operator=(const Drawable &) = delete;
    virtual symbol *draws_into() const = 0;
    virtual long layer() const = 0;
    // Adds what it draws to the frame's list: its items, in list's world units (seen through
    // the list's camera and scene transform) or in target pixels. See render/draw_list.hpp.
    virtual void add_to(render::DrawList &list) = 0;
    // Whether what it adds would replace every pixel of target seen through view, so nothing
    // under it shows (and the clear can be skipped).
    virtual bool covers(const zel::Surface &, const View &) const { return false; }

  protected:
    // Files the drawable under draws_into() at layer(). Call it once both can be answered, and
    // again whenever either changes. Drawables on the same layer draw in the order they were
    // first filed (the index keeps that order, so that a drawable is its vtable alone and a
    // subclass's own fields start right after it).
    void refile();
};

// A library object that draws into the context its @drawto names, at its @layer: what the
// shapes, models, labels and corner-pins share.
class DrawnObject : public zel::LibraryObject, public Drawable {
  public:
    using zel::LibraryObject::LibraryObject;
    symbol *draws_into() const override;
    long layer() const override;
};

// What draws into name now, in drawing order.
std::vector<Drawable *> drawables_in(symbol *name);

// What draws into one context, as last looked up: kept by whoever draws that context every
// frame, and looked up again only once the index has changed.
class DrawingLookup {
  public:
    std::span<Drawable *const> in(symbol *name);

  private:
    symbol *name_ = nullptr;
    uint64_t generation_ = ~uint64_t(0);
    size_t count_ = 0;
    // The usual one or two drawables, kept here beside the rest of the caller's frame data;
    // more in more_.
    static constexpr size_t kInPlace = 2;
    std::array<Drawable *, kInPlace> in_place_{};
    std::vector<Drawable *> more_;
};

// One frame of a context: everything that draws into name adds to the frame's draw list,
// lowest layer first (creation order among equals), seen through camera and view, and the
// renderer draws the list into target in one call. With erase, the list clears target to it
// first, unless the first drawing replaces every pixel anyway. A caller that draws the same
// context every frame passes its lookup. With fsaa the list is drawn multisampled.
// The building half of it: the list of a frame of width × height (target, when given, is asked
// whether the first drawing covers it).
void build_frame(symbol *name, render::DrawList &list, int width, int height, std::optional<zel::Rgba> erase,
                 const View &view, DrawingLookup *lookup, const render::Camera &camera = {},
                 const zel::Surface *target = nullptr);
// Answers what the renderer could not make for it (see Renderer::take_failure), for the caller's
// console line; empty when all was made.
std::string draw_everything_into(symbol *name, zel::Surface &target,
                                 std::optional<zel::Rgba> erase = std::nullopt, const View &view = {},
                                 DrawingLookup *lookup = nullptr, const render::Camera &camera = {},
                                 bool fsaa = false, bool lazily = false);
// lazily: a frame that only shows one surface whole, pixel for pixel, is not drawn; target
// becomes a lazy copy of that surface (zel::Surface::copy_of), made when someone reads it.
// An off-screen window showing a node's capture is then never drawn into unless it is read.

// Whether why is a failure to say now: not empty, and not what was said for the frame before
// (last keeps it), so that a failure lasting many frames is one console line.
bool say_once(std::string &last, const std::string &why);

// An object that makes drawing contexts exist (a renderer once it has made its context).
// No virtual functions and no fields, so that as a base it takes no room in the maker's record
// (a renderer's per-frame fields follow its library object directly).
class ContextMaker {
  public:
    // Adds the names of the contexts maker makes now to out.
    using Gather = void (*)(const ContextMaker &maker, std::vector<symbol *> &out);
    explicit ContextMaker(Gather gather);
    ~ContextMaker();
    ContextMaker(const ContextMaker &) = delete;
    ContextMaker &operator=(const ContextMaker &) = delete;

  protected:
    // What the maker's gather answers may have changed, other than by a name registered,
    // unregistered or forgotten (which is watched for).
    static void contexts_changed();
};

// Whether a drawing context of that name exists now. The names are gathered from every
// maker once, and again only after a change, so a world's first frame costs the same with
// one world or a thousand.
bool context_exists(symbol *name);

}  // namespace kov::companions
