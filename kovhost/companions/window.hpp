// The window: a registered drawing context with a position, a size and an RGBA8 frame
// buffer, which tells its listeners when it is resized, swapped, typed into or clicked.
// The zel.window box stands for it in a patch; the test hooks below stand for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kovhost/companions/box.hpp"
#include "kovhost/companions/window_screen.hpp"
#include "kovhost/library/library_object.hpp"
#include "kovhost/library/pixels.hpp"
#include "kovhost/library/registry.hpp"
#include "kovhost/library/surface.hpp"

namespace kov::companions {

struct Geometry {
    long left = 0, top = 0, width = 1, height = 1;
    bool operator==(const Geometry &) const = default;
};

class WindowOwner;

class Window : public zel::LibraryObject {
  public:
    explicit Window(Geometry g);
    ~Window() override;

    Geometry geometry() const { return geometry_; }
    // The buffer drawn into (erased first if an erase is pending), and the one last swapped to
    // the screen. Each is made on first use at the window's size, so a window resized before
    // it is drawn never holds buffers of its first size; a resize drops both.
    zel::PixelView back() { return back_surface().view(); }
    zel::PixelView front() { return front_surface().view(); }
    zel::Surface &back_surface();
    zel::Surface &front_surface();
    // Asks for the back buffer to be cleared to c. It is done when the buffer is next used,
    // or dropped when whoever draws first replaces every pixel.
    void erase(zel::Rgba c);
    // The back buffer as it is, and the pending erase (now the caller's to do or skip).
    zel::Surface &back_with_erase(std::optional<zel::Rgba> *erase);
    // Shows the back buffer and notifies "swap". The buffers trade places: front then holds
    // the frame just drawn, back the frame shown before it (drawn over or erased next frame;
    // after the first swap, made when next used, transparent black as that front was).
    void swap();
    // Whether the window's frames are drawn multisampled (its fsaa attribute), kept with what
    // every frame reads: read from the attribute, it is two cold cache lines a frame.
    bool fsaa() const { return fsaa_; }
    // Bytes held for the two buffers now (0 before their first use).
    size_t buffer_bytes() const;

    // What a person does to the window: the script's key, mouse and move commands, and an
    // on-screen window's events, all come in here. modifiers: the keys held, as one mask
    // (kModShift…).
    void press_key(long code, long modifiers = 0);
    // The key let go: only the input boxes watching the window hear it (window_input.hpp).
    void release_key(long code, long modifiers = 0);
    // The pointer at x, y with button held (0 none): a press when it goes from none to held,
    // a drag while held, a release back to none. The world hears it as a "typedmess", and the
    // corner-pins and mouse manipulators drawing here take it as a person's mouse.
    void mouse(long x, long y, long button, long modifiers = 0);
    // The wheel turned by steps at x, y (positive: away from the person).
    void wheel(long x, long y, double steps);
    // The pointer passing over the window with no button held, and the pointer coming into the
    // window and leaving it: only the input boxes watching the window hear these.
    void hover(long x, long y, long modifiers = 0);
    void pointer_crossed(bool entered);
    void move(long left, long top);
    void resize(long width, long height);
    // A close asked for by the person: the window hides and the patch goes on.
    void close();

    // Null when the window is off-screen.
    WindowScreen *screen() { return screen_.get(); }

    // The window's current host-side owner ("get_kov_obj").
    void *owner() const { return owner_; }
    WindowOwner &own_wrapper() { return *wrapper_; }

  protected:
    const zel::MethodTable &methods() const override;
    bool accept(symbol *name, std::vector<atom> &value) override;
    void changed(symbol *name, const std::vector<atom> &old) override;
    void before_rename(symbol *old_name, symbol *new_name) override;
    void after_rename(symbol *old_name, symbol *new_name) override;

  private:
    // The host-side owner: asked for, and replaced.
    void get_kov_obj(zel::Call &call);
    void set_kov_obj(zel::Call &call);
    // (atom **array, int32_t *count): the last key press, as (window name, key code, modifiers).
    void get_key_info(zel::Call &call);
    void apply(Geometry g);
    void call_owner(symbol *selector);

    std::unique_ptr<zel::Surface> make_buffer();

    // What every frame reads (erase, draw, swap), first and together.
    std::unique_ptr<zel::Surface> back_, front_;
    std::unique_ptr<WindowScreen> screen_;  // reset first by the destructor: it reads the window
    std::optional<zel::Rgba> pending_erase_;
    bool fsaa_ = false;
    zel::KeptListeners swap_listeners_;  // told of every swap

    Geometry geometry_;
    bool buffer_error_told_ = false;  // for the size in use
    std::vector<atom> key_info_;
    long mouse_button_ = 0;  // held at the last mouse()
    std::unique_ptr<WindowOwner> wrapper_;
    void *owner_ = nullptr;
};

// How many windows are on the screen and open: visible, not closed by the person. Main thread.
size_t windows_open_on_screen();

// Modifier keys held during a key press or mouse event, as one bit mask.
enum : long { kModShift = 1, kModControl = 2, kModAlt = 4, kModSuper = 8 };

// The host-side object a window makes for itself as its first owner. It is told when the
// window's name is about to change and when it has changed, and keeps the name it is bound to.
class WindowOwner : public NativeObject {
  public:
    explicit WindowOwner(Window &window);
    void *call_imp(symbol *sel, const Slots &slots, bool *understood) override;
    symbol *bound_name() const { return bound_; }
    int attach_calls() const { return attach_calls_; }
    int detach_calls() const { return detach_calls_; }

  private:
    void attach_name(zel::Call &call);
    void detach_name(zel::Call &call);

    Window &window_;
    symbol *bound_;
    int attach_calls_ = 0;
    int detach_calls_ = 0;
};

// The zel.window box: "front", "replacedumpout", its attributes forwarded to the window
// ("pos" as two longs here, two floats on the window).
class WindowBox : public CompanionBox {
  public:
    explicit WindowBox(std::span<atom> args);
    Window &window() { return static_cast<Window &>(library()); }
    void *dumpout() const { return dumpout_; }
    int front_count() const { return fronted_; }

    kov_err attr_get(symbol *name, int32_t *ac, atom **av) override;

  protected:
    const zel::MethodTable &methods() const override;
    bool unlisted(zel::Call &call) override;

  private:
    void front(zel::Call &call);
    void replacedumpout(zel::Call &call);

    void *dumpout_ = nullptr;  // borrowed: the outlet belongs to whoever installed it
    int fronted_ = 0;
};

// The window behind a zel.window box or its library-side object; null for anything else.
Window *window_of(void *box_or_window);

}  // namespace kov::companions
