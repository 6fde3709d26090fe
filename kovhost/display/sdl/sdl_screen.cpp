// A window on the screen: attributes to the SDL window, frames to its back buffer, and a
// person's keys, mouse and window-manager moves back to the window's own event hooks.
#include "kovhost/display/sdl/sdl_screen.hpp"

#include <string>

#include "kovhost/api/symbol_literals.hpp"
#include "kovhost/companions/render_names.hpp"
#include "kovhost/display/sdl/sdl_display_internal.hpp"
#include "kovhost/render/gl/pixel_blit.hpp"

namespace kov::display {

using companions::Geometry;

namespace {

long modifiers_of(Uint16 mod) {
    long m = 0;
    if (mod & KMOD_SHIFT) m |= companions::kModShift;
    if (mod & KMOD_CTRL) m |= companions::kModControl;
    if (mod & KMOD_ALT) m |= companions::kModAlt;
    if (mod & KMOD_GUI) m |= companions::kModSuper;
    return m;
}

// Left, middle and right are 1, 2 and 3, as the script's mouse command has them; other
// buttons are not passed on.
long button_of(Uint8 sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_RIGHT:
            return 3;
        default:
            return 0;
    }
}

std::string title_of(companions::Window &w) {
    symbol *title = w.get_sym(S<"title">());
    if (title != nullptr && title != _zel_sym_nothing) return title->s_name;
    symbol *name = w.name();
    return name != nullptr ? name->s_name : "kovhost";
}

}  // namespace

SdlScreen::SdlScreen(companions::Window &window, SDL_GLContext context) : window_(window), context_(context) {
    placed_ = window.geometry();
    sdl_ =
        SDL_CreateWindow(title_of(window).c_str(), int(placed_.left), int(placed_.top), int(placed_.width),
                         int(placed_.height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (sdl_ == nullptr) {
        window.report_error(std::string("cannot open a window on the screen: ") + SDL_GetError());
        return;
    }
    id_ = SDL_GetWindowID(sdl_);
    screen_made(this);
}

SdlScreen::~SdlScreen() {
    if (sdl_ == nullptr) return;
    screen_gone(this);
    // The context outlives every window: it must not be left bound to this one's drawable.
    if (SDL_GL_GetCurrentWindow() == sdl_) make_context_current_elsewhere();
    SDL_DestroyWindow(sdl_);
}

void SdlScreen::changed(symbol *) {
    dirty_ = true;
}

void SdlScreen::apply() {
    if (!dirty_ || sdl_ == nullptr) return;
    dirty_ = false;
    std::string title = title_of(window_);
    if (title != SDL_GetWindowTitle(sdl_)) SDL_SetWindowTitle(sdl_, title.c_str());

    bool bordered = window_.get_long(S<"border">()) != 0;
    if (bordered != bordered_) SDL_SetWindowBordered(sdl_, bordered ? SDL_TRUE : SDL_FALSE);
    bordered_ = bordered;
    bool on_top = window_.get_long(S<"floating">()) != 0;
    if (on_top != on_top_) SDL_SetWindowAlwaysOnTop(sdl_, on_top ? SDL_TRUE : SDL_FALSE);
    on_top_ = on_top;

    // Full-screen covers the whole screen at its own size; the window manager's answers
    // (the new size, then the old one back) come in as events and the attributes follow.
    bool fullscreen = window_.get_long(S<"fullscreen">()) != 0;
    if (fullscreen != fullscreen_)
        SDL_SetWindowFullscreen(sdl_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullscreen_ = fullscreen;
    Geometry g = window_.geometry();
    if (!fullscreen_ && g != placed_) {
        if (g.left != placed_.left || g.top != placed_.top)
            SDL_SetWindowPosition(sdl_, int(g.left), int(g.top));
        if (g.width != placed_.width || g.height != placed_.height)
            SDL_SetWindowSize(sdl_, int(g.width), int(g.height));
        placed_ = g;
    }

    bool shown = window_.get_long(S<"visible">()) != 0;
    if (shown && !shown_) SDL_ShowWindow(sdl_);
    if (!shown && shown_) SDL_HideWindow(sdl_);
    shown_ = shown;
}

void SdlScreen::present() {
    apply();
    if (shown_) show_frame();
}

void SdlScreen::show_frame() {
    SDL_GL_MakeCurrent(sdl_, context_);
    // Off unless sync asks for it: the world's clock paces the frames. Some servers cannot
    // change it; the frame is shown all the same.
    int interval = window_.get_long(S<"sync">()) != 0 ? 1 : 0;
    if (interval != swap_interval_) {
        SDL_GL_SetSwapInterval(interval);
        swap_interval_ = interval;
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(sdl_, &width, &height);
    // Straight from the device when the renderer drew there; the raster's pixels are uploaded.
    if (!companions::renderer().show(window_.front_surface(), width, height))
        render::gl::show_pixels(window_.front(), width, height);
    SDL_GL_SwapWindow(sdl_);
}

void SdlScreen::handle(const SDL_Event &e, Uint16 mod) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MOVED: {
                    placed_.left = e.window.data1;
                    placed_.top = e.window.data2;
                    Geometry g = window_.geometry();
                    if (g.left != placed_.left || g.top != placed_.top)
                        window_.move(placed_.left, placed_.top);
                    break;
                }
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    placed_.width = e.window.data1;
                    placed_.height = e.window.data2;
                    Geometry g = window_.geometry();
                    if (g.width != placed_.width || g.height != placed_.height)
                        window_.resize(placed_.width, placed_.height);
                    break;
                }
                case SDL_WINDOWEVENT_CLOSE:
                    window_.close();
                    break;
                case SDL_WINDOWEVENT_ENTER:
                    window_.pointer_crossed(true);
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    window_.pointer_crossed(false);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    // Uncovered: show the last frame again, without waiting for the next.
                    if (shown_) show_frame();
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
            // A held key repeats; a held Escape must not flicker in and out of full-screen.
            if (e.key.repeat == 0) window_.press_key(long(e.key.keysym.sym), modifiers_of(mod));
            break;
        case SDL_KEYUP:
            window_.release_key(long(e.key.keysym.sym), modifiers_of(mod));
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (held_button_ == 0 && button_of(e.button.button) != 0) {
                held_button_ = button_of(e.button.button);
                window_.mouse(e.button.x, e.button.y, held_button_, modifiers_of(mod));
            }
            break;
        case SDL_MOUSEMOTION:
            // A drag; the pointer passing over the window with no button held reaches only the
            // input boxes watching it, never the world.
            if (held_button_ != 0)
                window_.mouse(e.motion.x, e.motion.y, held_button_, modifiers_of(mod));
            else
                window_.hover(e.motion.x, e.motion.y, modifiers_of(mod));
            break;
        case SDL_MOUSEWHEEL: {
            // Positive away from the person, whichever way their system turns the wheel.
            float steps = e.wheel.preciseY;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps != 0) window_.wheel(e.wheel.mouseX, e.wheel.mouseY, double(steps));
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (held_button_ != 0 && button_of(e.button.button) == held_button_) {
                held_button_ = 0;
                window_.mouse(e.button.x, e.button.y, 0, modifiers_of(mod));
            }
            break;
        default:
            break;
    }
}

}  // namespace kov::display
