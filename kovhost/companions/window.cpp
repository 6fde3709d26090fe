// The window companion, its first owner and the zel.window box.
#include "kovhost/companions/window.hpp"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "kovhost/api/classes.hpp"
#include "kovhost/api/console.hpp"
#include "kovhost/api/dispatch.hpp"
#include "kovhost/api/getter.hpp"
#include "kovhost/api/outlets.hpp"
#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/api/symbols.hpp"
#include "kovhost/companions/mouse.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/companions/window_input.hpp"
#include "kovhost/library/registry.hpp"

namespace kov::companions {

using namespace zel;

namespace {
constexpr long kMaxSide = 16384;
const Geometry kDefaultGeometry{100, 100, 640, 480};

// The range pos takes too; with it no corner of a window can overflow.
constexpr long kMaxPosition = 1000000000;

bool geometry_ok(const Geometry &g) {
    return g.width >= 1 && g.height >= 1 && g.width <= kMaxSide && g.height <= kMaxSide &&
           g.left >= -kMaxPosition && g.left <= kMaxPosition && g.top >= -kMaxPosition &&
           g.top <= kMaxPosition;
}

// From left top right bottom; false when a side is too long to compute.
bool from_corners(atom_long left, atom_long top, atom_long right, atom_long bottom, Geometry *g) {
    long width = 0, height = 0;
    if (__builtin_sub_overflow(right, left, &width) || __builtin_sub_overflow(bottom, top, &height))
        return false;
    *g = {long(left), long(top), width, height};
    return true;
}

void notify(Window &w, symbol *msg, void *data = nullptr, KeptListeners *kept = nullptr) {
    notify_listeners(w, msg, data, kept);
}

WindowScreenMaker &screen_maker() {
    static WindowScreenMaker maker;
    return maker;
}
}  // namespace

void set_window_screen_maker(WindowScreenMaker maker) {
    screen_maker() = std::move(maker);
}

// ---- Window ----

namespace {
// The windows alive, for the count of those open on the screen. Made and freed on main.
std::set<const Window *> &live_windows() {
    static std::set<const Window *> w;
    return w;
}
}  // namespace

size_t windows_open_on_screen() {
    size_t n = 0;
    for (const Window *w : live_windows())
        if (const_cast<Window *>(w)->screen() != nullptr && w->get_long(S<"visible">()) != 0) ++n;
    return n;
}

Window::Window(Geometry g) : LibraryObject("zel_window"), geometry_(g) {
    add_attr("name", AttrType::sym, {sym_atom(unique_name())});
    add_attr("title", AttrType::sym, {sym_atom(_zel_sym_nothing)});
    // sync starts off: the world's clock paces the frames, and a swap that waited for the
    // screen's refresh would fight it.
    static constexpr std::pair<const char *, int> flags[] = {
        {"visible", 1},   {"fsaa", 0},   {"fullscreen", 0}, {"floating", 0},
        {"fsmenubar", 1}, {"border", 1}, {"shared", 1},     {"sync", 0}};
    for (auto [attr, initial] : flags) add_attr(attr, AttrType::long_, {long_atom(initial)});
    add_attr("rect", AttrType::long_, {long_atom(0), long_atom(0), long_atom(0), long_atom(0)});
    add_attr("pos", AttrType::float_, {float_atom(0), float_atom(0)});
    add_attr("size", AttrType::long_, {long_atom(0), long_atom(0)});
    register_by_name();
    wrapper_ = std::make_unique<WindowOwner>(*this);
    set_host_owned(*wrapper_);
    owner_ = wrapper_->handle();
    geometry_ = {0, 0, 0, 0};  // so that apply() sizes the buffers
    apply(g);
    if (screen_maker()) screen_ = screen_maker()(*this);
    live_windows().insert(this);
}

Window::~Window() {
    live_windows().erase(this);
    screen_.reset();  // the screen goes while everything it reads is still there
}

std::unique_ptr<Surface> Window::make_buffer() {
    auto s = std::make_unique<Surface>(int(geometry_.width), int(geometry_.height));
    // Without memory for it the window draws into one pixel until its size changes; said once
    // for each size.
    if (!s->allocation_error().empty() && !buffer_error_told_) {
        report_error("no room for " + std::to_string(geometry_.width) + "x" +
                     std::to_string(geometry_.height) + " buffers: " + s->allocation_error());
        buffer_error_told_ = true;
    }
    return s;
}

Surface &Window::back_with_erase(std::optional<Rgba> *erase) {
    if (!back_) back_ = make_buffer();
    *erase = std::exchange(pending_erase_, std::nullopt);
    return *back_;
}

Surface &Window::back_surface() {
    std::optional<Rgba> erase;
    Surface &back = back_with_erase(&erase);
    if (erase) {
        // Nobody drew this frame: the erase is an empty list's clear, as any frame's is.
        render::DrawList empty;
        empty.begin(back.width(), back.height(), erase);
        renderer().draw(back, empty);
    }
    return back;
}

Surface &Window::front_surface() {
    if (!front_) front_ = make_buffer();
    return *front_;
}

void Window::erase(Rgba c) {
    pending_erase_ = c;
}

size_t Window::buffer_bytes() const {
    return (back_ ? back_->bytes() : 0) + (front_ ? front_->bytes() : 0);
}

void Window::apply(Geometry g) {
    bool resized = g.width != geometry_.width || g.height != geometry_.height;
    geometry_ = g;
    store(S<"rect">(),
          {long_atom(g.left), long_atom(g.top), long_atom(g.left + g.width), long_atom(g.top + g.height)});
    store(S<"pos">(), {float_atom(double(g.left)), float_atom(double(g.top))});
    store(S<"size">(), {long_atom(g.width), long_atom(g.height)});
    if (resized) {
        // Given back, not kept as capacity: a window made small stays small in memory.
        back_.reset();
        front_.reset();
        buffer_error_told_ = false;
        pending_erase_.reset();
    }
}

bool Window::accept(symbol *name, std::vector<atom> &value) {
    Geometry g = geometry_;
    if (name == S<"rect">()) {
        if (!from_corners(atom_getlong(&value[0]), atom_getlong(&value[1]), atom_getlong(&value[2]),
                          atom_getlong(&value[3]), &g))
            g.width = 0;  // refused below
    } else if (name == S<"size">()) {
        g.width = long(atom_getlong(&value[0]));
        g.height = long(atom_getlong(&value[1]));
    } else if (name == S<"pos">()) {
        double x = atom_getfloat(&value[0]), y = atom_getfloat(&value[1]);
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
            report_error("pos needs two numbers between -1e9 and 1e9");
            return false;
        }
        // Positions are whole pixels, so rect and pos always agree.
        value = {float_atom(double(std::lround(x))), float_atom(double(std::lround(y)))};
        return true;
    } else {
        return true;
    }
    if (!geometry_ok(g)) {
        report_error(std::string(name->s_name) + ": width and height must be between 1 and " +
                     std::to_string(kMaxSide) + ", left and top between -1e9 and 1e9");
        return false;
    }
    return true;
}

void Window::changed(symbol *name, const std::vector<atom> &) {
    const auto &v = value(name);
    if (screen_) screen_->changed(name);
    if (name == S<"fsaa">()) fsaa_ = atom_getlong(&v[0]) != 0;
    Geometry g = geometry_;
    if (name == S<"rect">()) {
        from_corners(atom_getlong(&v[0]), atom_getlong(&v[1]), atom_getlong(&v[2]), atom_getlong(&v[3]), &g);
    } else if (name == S<"size">()) {
        g.width = long(atom_getlong(&v[0]));
        g.height = long(atom_getlong(&v[1]));
    } else if (name == S<"pos">()) {
        g.left = long(atom_getfloat(&v[0]));
        g.top = long(atom_getfloat(&v[1]));
    } else {
        return;
    }
    bool resized = g.width != geometry_.width || g.height != geometry_.height;
    apply(g);
    if (resized) notify(*this, S<"reshape">());
}

void Window::call_owner(symbol *selector) {
    if (owner_ == nullptr) return;
    if (HostObject *owner = from_handle(owner_, "object_method_imp")) slot_call(*owner, selector, Slots{});
}

void Window::before_rename(symbol *, symbol *) {
    call_owner(S<"detach_name">());
}
void Window::after_rename(symbol *, symbol *) {
    call_owner(S<"attach_name">());
}

void Window::swap() {
    back_surface();  // an erase nobody drew over is still shown
    // Until something asks for it, the buffer never shown stays unmade: a thousand windows'
    // first frames make one buffer each, not two.
    std::swap(front_, back_);
    if (screen_) screen_->present();
    notify(*this, S<"swap">(), nullptr, &swap_listeners_);
}

namespace {
void tell(const Window &w, symbol *name, InputEvent e) {
    e.width = w.geometry().width;
    e.height = w.geometry().height;
    tell_input(name, e);
}
}  // namespace

void Window::press_key(long code, long modifiers) {
    key_info_ = {sym_atom(name()), long_atom(code), long_atom(modifiers)};
    notify(*this, S<"keydown">());
    tell(*this, name(), {.kind = InputEvent::Kind::key_down, .code = code, .modifiers = modifiers});
}

void Window::release_key(long code, long modifiers) {
    tell(*this, name(), {.kind = InputEvent::Kind::key_up, .code = code, .modifiers = modifiers});
}

void Window::hover(long x, long y, long modifiers) {
    tell(*this, name(), {.kind = InputEvent::Kind::move, .x = x, .y = y, .modifiers = modifiers});
}

void Window::pointer_crossed(bool entered) {
    tell(*this, name(), {.kind = entered ? InputEvent::Kind::enter : InputEvent::Kind::leave});
}

void Window::mouse(long x, long y, long button, long modifiers) {
    // The modifiers follow only when a key is held, so a plain click reads as it always has.
    atom list[5] = {sym_atom(S<"mouse">()), long_atom(x), long_atom(y), long_atom(button),
                    long_atom(modifiers)};
    void *data = atomarray_new(modifiers != 0 ? 5 : 4, list);
    notify(*this, S<"typedmess">(), data);
    if (data != nullptr) destroy_object(data, "freeobject");
    const long held = std::exchange(mouse_button_, button);
    // The input boxes hear where the pointer is, then the press or release it made.
    using K = InputEvent::Kind;
    tell(*this, name(), {.kind = K::move, .x = x, .y = y, .buttons = button, .modifiers = modifiers});
    if (held == 0 && button != 0)
        tell(*this, name(), {.kind = K::press, .x = x, .y = y, .buttons = button, .modifiers = modifiers});
    else if (held != 0 && button == 0)
        tell(*this, name(), {.kind = K::release, .x = x, .y = y, .buttons = held, .modifiers = modifiers});
    if (held == 0 && button == 0) return;  // a move with nothing held drags nothing
    const MouseKind kind = held == 0 ? MouseKind::press : button == 0 ? MouseKind::release : MouseKind::drag;
    deliver_mouse(*this, {kind, double(x), double(y), button});
}

void Window::wheel(long x, long y, double steps) {
    tell(*this, name(), {.kind = InputEvent::Kind::wheel, .x = x, .y = y, .steps = steps});
    deliver_mouse(*this, {MouseKind::wheel, double(x), double(y), 0, steps});
}

void Window::move(long left, long top) {
    atom v[2] = {float_atom(double(left)), float_atom(double(top))};
    attr_set(S<"pos">(), v);
}

void Window::resize(long width, long height) {
    atom v[2] = {long_atom(width), long_atom(height)};
    attr_set(S<"size">(), v);
}

void Window::close() {
    atom v[1] = {long_atom(0)};
    attr_set(S<"visible">(), v);
}

const MethodTable &Window::methods() const {
    static constexpr Method rows[] = {
        on<&Window::get_kov_obj>("get_kov_obj", Takes::slots),
        on<&Window::set_kov_obj>("set_kov_obj", Takes::slots),
        on<&Window::get_key_info>("get_key_info", Takes::slots),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

void Window::get_kov_obj(Call &call) {
    call.answer_object(owner_);
}

void Window::set_kov_obj(Call &call) {
    owner_ = call.slots()[0];
}

void Window::get_key_info(Call &call) {
    // The array stays the window's; it lives until the next key press.
    auto **array = static_cast<atom **>(call.slots()[0]);
    auto *count = static_cast<int32_t *>(call.slots()[1]);
    if (array != nullptr) *array = key_info_.empty() ? nullptr : key_info_.data();
    if (count != nullptr) *count = int32_t(key_info_.size());
}

// ---- WindowOwner ----

WindowOwner::WindowOwner(Window &window)
    : NativeObject("zel_window_owner"), window_(window), bound_(window.name()) {}

void *WindowOwner::call_imp(symbol *sel, const Slots &slots, bool *understood) {
    static constexpr Method rows[] = {
        on<&WindowOwner::attach_name>("attach_name"),
        on<&WindowOwner::detach_name>("detach_name"),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    Call call(sel, slots);
    // It answers every call as understood: nobody else is asked on its behalf.
    if (understood != nullptr) *understood = true;
    if (!table.run(*this, call)) return NativeObject::call_imp(sel, slots, understood);
    return nullptr;
}

void WindowOwner::attach_name(Call &) {
    ++attach_calls_;
    bound_ = window_.name();
}

void WindowOwner::detach_name(Call &) {
    ++detach_calls_;
    bound_ = _zel_sym_nothing;
}

// ---- WindowBox ----

namespace {
Geometry geometry_from_args(std::span<atom> args, bool *ok) {
    *ok = false;
    if (args.empty()) {
        *ok = true;
        return kDefaultGeometry;
    }
    if (args.size() < 4) return kDefaultGeometry;
    for (int i = 0; i < 4; ++i)
        if (args[i].a_type != KOV_A_LONG && args[i].a_type != KOV_A_FLOAT) return kDefaultGeometry;
    Geometry g;
    if (!from_corners(atom_getlong(&args[0]), atom_getlong(&args[1]), atom_getlong(&args[2]),
                      atom_getlong(&args[3]), &g) ||
        !geometry_ok(g))
        return kDefaultGeometry;
    *ok = true;
    return g;
}
}  // namespace

WindowBox::WindowBox(std::span<atom> args) : CompanionBox("zel.window", nullptr) {
    bool ok = false;
    Geometry g = geometry_from_args(args, &ok);
    // The library object is made here, once the box exists, so the bad-argument line can
    // name the box.
    replace_library(std::make_unique<Window>(g));
    if (!ok)
        console(this, "needs four numbers left top right bottom with a positive size; using 100 100 740 580");
}

kov_err WindowBox::attr_get(symbol *name, int32_t *ac, atom **av) {
    if (name != S<"pos">()) return CompanionBox::attr_get(name, ac, av);
    Geometry g = window().geometry();
    atom v[2] = {long_atom(g.left), long_atom(g.top)};
    return answer_atoms(v, ac, av);
}

const MethodTable &WindowBox::methods() const {
    static constexpr Method rows[] = {
        on<&WindowBox::front>("front"),
        on<&WindowBox::replacedumpout>("replacedumpout"),
    };
    static_assert(unique_selectors(rows));
    static const MethodTable table(rows);
    return table;
}

void WindowBox::front(Call &) {
    ++fronted_;
}

void WindowBox::replacedumpout(Call &call) {
    dumpout_ = call.object();
}

bool WindowBox::unlisted(Call &call) {
    // A typed query "get<attribute>" answers from the window's dump-out.
    if (call.by_slots()) return false;
    symbol *attr = get_selector_name(call.selector());
    if (!attr || !has_attr(attr)) return false;
    int32_t ac = 0;
    atom *av = nullptr;
    if (attr_get(attr, &ac, &av) != KOV_ERR_NONE) {
        call.fail();
        return true;
    }
    if (Outlet *out = dumpout_ != nullptr ? kov::as_outlet(dumpout_, "outlet_anything") : nullptr)
        outlet_send(*out, attr, atom_span(ac, av));
    if (av != nullptr) zel_freebytes(av, long(ac) * long(sizeof(atom)));
    return true;
}

Window *window_of(void *box_or_window) {
    HostObject *o = from_handle(box_or_window, "window_of");
    if (auto *b = dynamic_cast<WindowBox *>(o)) return &b->window();
    return dynamic_cast<Window *>(o);
}

}  // namespace kov::companions
