#include "video_driver.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

namespace loader::window {

namespace {

// Drivers that need no display, and so show nothing.
bool shows_nothing(std::string_view driver) { return driver == "offscreen" || driver == "dummy" || driver == "evdev"; }

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Without either variable libwayland cannot connect, and it says so on stderr.
bool wayland_out_of_reach(std::string_view driver) {
    return driver == "wayland" && !is_set("WAYLAND_DISPLAY") && !is_set("XDG_RUNTIME_DIR");
}

bool start_video(const char* driver, std::string& why_not) {
    if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    if (!why_not.empty()) why_not += "; ";
    why_not += SDL_GetError();
    return false;
}

}  // namespace

bool start_video_on_a_display(std::string& why_not) {
    why_not.clear();
    if (is_set("SDL_VIDEODRIVER")) return start_video(nullptr, why_not);
    // SDL's own order, less the drivers without a display.
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* driver = SDL_GetVideoDriver(i);
        if (!shows_nothing(driver) && !wayland_out_of_reach(driver) && start_video(driver, why_not)) return true;
    }
    if (why_not.empty()) why_not = "no video driver for a display";
    return false;
}

}  // namespace loader::window
