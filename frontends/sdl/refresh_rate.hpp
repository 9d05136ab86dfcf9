#pragma once
// The frame rate a window's display shows, for pacing the run to it.
#include <SDL_video.h>

namespace loader::sdl {

// Under Xvfb (and some drivers) the display's rate reads 0: then 60.
inline constexpr int fallback_refresh_hz = 60;

int refresh_rate_hz(SDL_Window* window);

}  // namespace loader::sdl
