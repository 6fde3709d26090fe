// kov.keys and kov.pointer: what a person does in the window named by @window (a world's drawing
// context, its drawto), sent from the main thread as it happens. The world hears its own input as
// before; these boxes only listen.
#include <memory>
#include <string>

#include "kovhost/api/symbols.hpp"
#include "kovhost/companions/window_input.hpp"
#include "kovhost/patching/patching_box.hpp"

namespace kov::patching {
namespace {

using companions::InputEvent;

// The text a key types: its character for a printable key (upper case with shift), else its name.
std::string key_text(long code, long modifiers) {
    if (code > 32 && code < 127) {
        char c = static_cast<char>(code);
        if ((modifiers & 1) != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    switch (code) {
        case 8:
            return "backspace";
        case 9:
            return "tab";
        case 13:
            return "return";
        case 27:
            return "escape";
        case 32:
            return "space";
        case 127:
            return "delete";
        default:
            return "key" + std::to_string(code);
    }
}

// Both boxes: the window they watch, by name, watched from the making until the box goes.
class InputBox : public PatchingBox {
  public:
    explicit InputBox(const BoxClass &cls) : PatchingBox(cls, 1) {}
    ~InputBox() override { unwatch(); }

  protected:
    // From the most derived constructor, once every attribute it has is there to be set.
    void made_with(std::span<atom> args) {
        std::vector<atom> rest = apply_creation_attrs(args);
        if (!rest.empty()) refuse("takes no arguments but its @attributes");
        if (!window_ && !window_refused_)
            refuse("watches no window: give @window NAME, the window's name (a world's drawto)");
    }

  public:
    std::vector<atom> get_window() const {
        atom a{};
        atom_setsym(&a, window_ ? window_ : intern(""));
        return {a};
    }
    bool set_window(std::span<const atom> v) {
        if (v.size() != 1 || v[0].a_type != KOV_A_SYM || v[0].a_w.w_sym->s_name[0] == '\0') {
            refuse("window takes one name, the window's (a world's drawto)");
            window_refused_ = true;
            return false;
        }
        unwatch();
        window_ = v[0].a_w.w_sym;
        watch_ = companions::watch_input(window_, [this](const InputEvent &e) { heard(e); });
        return true;
    }

  protected:
    virtual void heard(const InputEvent &e) = 0;
    void send_longs(const char *selector, std::initializer_list<atom_long> v) {
        std::vector<atom> a = longs(v);
        send(0, intern(selector), a);
    }

  private:
    void unwatch() {
        if (watch_) companions::unwatch_input(watch_);
        watch_ = 0;
    }
    symbol *window_ = nullptr;
    bool window_refused_ = false;  // its line said what was wrong: no second one for the same
    int watch_ = 0;
};

class Keys : public InputBox {
  public:
    static const BoxClass kClass;
    explicit Keys(std::span<atom> args) : InputBox(kClass) { made_with(args); }

  private:
    void heard(const InputEvent &e) override {
        if (e.kind != InputEvent::Kind::key_down && e.kind != InputEvent::Kind::key_up) return;
        atom a[3] = {};
        atom_setlong(&a[0], e.code);
        atom_setsym(&a[1], intern(key_text(e.code, e.modifiers)));
        atom_setlong(&a[2], e.modifiers);
        send(0, intern(e.kind == InputEvent::Kind::key_down ? "key" : "keyup"), a);
    }
};

class Pointer : public InputBox {
  public:
    static const BoxClass kClass;
    explicit Pointer(std::span<atom> args) : InputBox(kClass) { made_with(args); }

    std::vector<atom> get_normalized() const { return longs({normalized_ ? 1 : 0}); }
    bool set_normalized(std::span<const atom> v) {
        double n = 0;
        if (!count_is(*this, v, 1, "normalized") || !number_at(*this, v, 0, "normalized", &n)) return false;
        normalized_ = n != 0;
        return true;
    }

  private:
    void heard(const InputEvent &e) override {
        using K = InputEvent::Kind;
        switch (e.kind) {
            case K::move: {
                if (!normalized_) {
                    send_longs("pointer", {e.x, e.y, e.buttons, e.modifiers});
                    break;
                }
                // -1..1 across the window, left to right and bottom to top.
                atom a[4] = {};
                atom_setfloat(&a[0], 2.0 * double(e.x) / double(std::max(1L, e.width)) - 1.0);
                atom_setfloat(&a[1], 1.0 - 2.0 * double(e.y) / double(std::max(1L, e.height)));
                atom_setlong(&a[2], e.buttons);
                atom_setlong(&a[3], e.modifiers);
                send(0, intern("pointer"), a);
                break;
            }
            case K::press:
                send_longs("press", {e.buttons});
                break;
            case K::release:
                send_longs("release", {e.buttons});
                break;
            case K::wheel: {
                atom a{};
                atom_setfloat(&a, e.steps);
                send(0, intern("wheel"), {&a, 1});
                break;
            }
            case K::enter:
                send(0, intern("enter"), {});
                break;
            case K::leave:
                send(0, intern("leave"), {});
                break;
            default:
                break;
        }
    }
    bool normalized_ = false;
};

const BoxAttr kKeysAttrs[] = {
    {"window", "symbol", 1, getter(&InputBox::get_window), setter(&InputBox::set_window)},
};
const BoxAttr kPointerAttrs[] = {
    {"window", "symbol", 1, getter(&InputBox::get_window), setter(&InputBox::set_window)},
    {"normalized", "long", 1, getter(&Pointer::get_normalized), setter(&Pointer::set_normalized)},
};

}  // namespace

constinit const BoxClass Keys::kClass = {
    "kov.keys", {}, kKeysAttrs, [](std::span<atom> args) {
        return std::unique_ptr<NativeObject>(std::make_unique<Keys>(args));
    }};
constinit const BoxClass Pointer::kClass = {
    "kov.pointer", {}, kPointerAttrs, [](std::span<atom> args) {
        return std::unique_ptr<NativeObject>(std::make_unique<Pointer>(args));
    }};
const BoxClass &keys_class() {
    return Keys::kClass;
}
const BoxClass &pointer_class() {
    return Pointer::kClass;
}

}  // namespace kov::patching
