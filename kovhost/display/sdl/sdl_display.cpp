// The display module: SDL's video, the one OpenGL context every window shares, and the reading
// of events. Built as kov_display.so, loaded by display.cpp only for an on-screen run.

#include <SDL2/SDL.h>

#include <cassert>
#include <map>
#include <memory>
#include <string>

#include "kovhost/companions/window.hpp"
#include "kovhost/display/display_module.hpp"
#include "kovhost/display/sdl/sdl_display_internal.hpp"
#include "kovhost/display/sdl/sdl_screen.hpp"
#include "kovhost/render/gl/gl_context.hpp"
#include "kovhost/sched/sched.hpp"

namespace kov::display {
namespace {

struct Display {
    // Hidden: it gives the context a drawable of its own while no window is bound to it.
    SDL_Window *context_window = nullptr;
    SDL_GLContext context = nullptr;
    std::map<uint32_t, SdlScreen *> screens;
    // The modifier keys held as of the last key event read. SDL's own state has already
    // taken in every event of the batch read, so a click between a shift's press and release
    // would find it released.
    Uint16 modifiers = 0;
};

// Made once by start() and kept to the end of the process (see display.hpp).
Display *display = nullptr;

std::string sdl_error(const char *what) {
    return std::string(what) + ": " + SDL_GetError();
}

// The window an event is about, or 0 for events of no window.
uint32_t window_of(const SDL_Event &e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            return e.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return e.key.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.windowID;
        case SDL_MOUSEMOTION:
            return e.motion.windowID;
        case SDL_MOUSEWHEEL:
            return e.wheel.windowID;
        default:
            return 0;
    }
}

void apply_all() {
    for (auto &[id, screen] : display->screens) screen->apply();
}

void read_events();

std::string start() {
    assert(sched::on_main_thread());
    if (display != nullptr) return {};
    // Ctrl-C is kovhost's own, which ends a run in order; closing the last window hides it
    // and ends nothing; a full-screen window stays when the focus goes elsewhere.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The click that brings a window to the front is a click in it too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Only a real screen: without one SDL would settle for a window nobody sees.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return sdl_error("cannot open the display");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    auto d = std::make_unique<Display>();
    d->context_window = SDL_CreateWindow("kovhost", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (d->context_window == nullptr) {
        std::string why = sdl_error("cannot make an OpenGL window");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return why;
    }
    d->context = SDL_GL_CreateContext(d->context_window);
    if (d->context == nullptr) {
        std::string why = sdl_error("cannot make an OpenGL 3.3 core context for the display");
        SDL_DestroyWindow(d->context_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return why;
    }
    display = d.release();
    // Every drawing of the run is in this one context, whichever window shows it.
    render::gl::use_foreign_context([] {
        if (SDL_GL_GetCurrentContext() != display->context)
            SDL_GL_MakeCurrent(display->context_window, display->context);
    });
    companions::set_window_screen_maker(
        [](companions::Window &w) -> std::unique_ptr<companions::WindowScreen> {
            return std::make_unique<SdlScreen>(w, display->context);
        });
    sched::set_between_work(read_events);
    return {};
}

void read_events() {
    if (display == nullptr) return;
    // Attribute changes first, so that a window made since the last look is on the screen
    // before its events are read.
    apply_all();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) display->modifiers = e.key.keysym.mod;
        // Looked up anew for each event: what one event does may close another window.
        auto it = display->screens.find(window_of(e));
        if (it != display->screens.end()) it->second->handle(e, display->modifiers);
    }
    apply_all();
}

}  // namespace

void screen_made(SdlScreen *screen) {
    display->screens[screen->id()] = screen;
}

void screen_gone(SdlScreen *screen) {
    display->screens.erase(screen->id());
}

void make_context_current_elsewhere() {
    SDL_GL_MakeCurrent(display->context_window, display->context);
}

}  // namespace kov::display

extern "C" __attribute__((visibility("default"))) void kov_display_module(kov::display::DisplayModule *out) {
    out->start = kov::display::start;
    out->read_events = kov::display::read_events;
}
