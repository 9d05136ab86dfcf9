#pragma once
// The window's presenter, chosen for the machine: the window surface with the
// CPU scaler on a software renderer, the GPU path on a hardware one, or
// whichever --presenter / LOADER_PRESENTER names.
#include <SDL_video.h>

#include "presenter_choice.hpp"
#include "screen_presenter.hpp"
#include "surface_presenter.hpp"

namespace loader::window {

struct window_presenter {
    presenter_kind kind = presenter_kind::automatic;  // surface or gpu once open
    sdl::surface_presenter surface;
    screen_presenter gpu;
};

// false: SDL_GetError() tells why. draws_text: show the text screen (else black). title: the
// program, for the one line said when the CRT look does not fit the window.
bool open_presenter(window_presenter& p, SDL_Window* window, presenter_kind wanted, bool draws_text,
                    screen_look look = screen_look::plain, const char* title = "");
void close_presenter(window_presenter& p);

void present(window_presenter& p, const display& screen);
// The window lost its contents or changed size: the next present sends everything.
void present_again(window_presenter& p);

}  // namespace loader::window
