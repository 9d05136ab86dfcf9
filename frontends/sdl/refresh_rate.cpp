#include "refresh_rate.hpp"

namespace loader::sdl {

int refresh_rate_hz(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display_index = SDL_GetWindowDisplayIndex(window);
    if (display_index < 0 || SDL_GetCurrentDisplayMode(display_index, &mode) != 0 || mode.refresh_rate <= 0)
        return fallback_refresh_hz;
    return mode.refresh_rate;
}

}  // namespace loader::sdl
