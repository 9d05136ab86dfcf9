#include "video_driver.hpp"

#include <SDL.h>

#include <cstdlib>
#include <string>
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

// While SDL starts on X11, Xlib opens an input method for the environment's
// locale, and for a UTF-8 one reads its whole Compose table: about 12 ms of a
// 60 ms start. The loaders take keys, never composed text, so SDL starts in
// the C locale; the environment is put back as it was at once.
bool init_video_in_c_locale() {
    const char* found = std::getenv("LC_ALL");
    const std::string before = found ? found : "";
    setenv("LC_ALL", "C", 1);
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (found) setenv("LC_ALL", before.c_str(), 1);
    else unsetenv("LC_ALL");
    return started;
}

bool start_video(const char* driver, std::string& why_not) {
    if (driver) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (init_video_in_c_locale()) return true;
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
