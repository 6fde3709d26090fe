// One zel.window on the screen: an SDL window kept in step with the window's attributes,
// showing each swapped frame, and turning what a person does in it into the window's events.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "kovhost/companions/window.hpp"

namespace kov::display {

class SdlScreen : public companions::WindowScreen {
  public:
    // The SDL window starts hidden: the window's attributes are applied between frames, once
    // whoever made the window has finished setting it up.
    SdlScreen(companions::Window &window, SDL_GLContext context);
    ~SdlScreen() override;
    SdlScreen(const SdlScreen &) = delete;
    SdlScreen &operator=(const SdlScreen &) = delete;

    void changed(symbol *attr) override;
    void present() override;

    uint32_t id() const { return id_; }
    // Brings the SDL window in line with what changed in the window's attributes.
    void apply();
    // An event of this SDL window; modifiers are the keys held when it happened.
    void handle(const SDL_Event &event, Uint16 modifiers);

  private:
    void show_frame();
    void from_screen_geometry();

    companions::Window &window_;
    SDL_GLContext context_;
    SDL_Window *sdl_ = nullptr;
    uint32_t id_ = 0;
    bool dirty_ = true;
    // What the SDL window was last told or last reported, so that a change the screen made is
    // not sent back to it.
    companions::Geometry placed_{};
    bool shown_ = false, fullscreen_ = false, bordered_ = true, on_top_ = false;
    int swap_interval_ = -1;
    long held_button_ = 0;  // the button of the press under way, 0 when none
};

}  // namespace kov::display
