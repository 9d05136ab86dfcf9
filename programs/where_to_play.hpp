#pragma once
// What the programs decide about the window from their surroundings: whether
// it shows the text screen itself, and the one line they print when there is
// no display to open it on. Pure: the caller reads the environment.
#include <string>
#include <string_view>

#if LOADER_HAVE_WINDOW
#include "program_options.hpp"
#include "window_settings.hpp"
#endif

namespace loader::programs {

#if LOADER_HAVE_WINDOW
// The window's settings for this run. With stdout a terminal the closing text
// stands there and the window closes after the flash; otherwise (started from
// a desktop menu, or stdout a file or pipe) the window shows the text screen.
window::window_settings window_settings_for(const program_options& options, bool stdout_is_terminal);
#endif

// The variables that say where a display is; null when unset.
struct display_environment {
    const char* display = nullptr;          // DISPLAY
    const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
    const char* video_driver = nullptr;     // SDL_VIDEODRIVER
};

// What this build offers instead of a window.
struct other_ways {
    bool terminal = false;  // --terminal
    bool capture = false;   // loader-capture
};

// One line, without its newline, for a window that found no display and no
// terminal to fall back to: what is missing and what to do. why: SDL's reasons.
std::string no_display_line(std::string_view program, const display_environment& environment, std::string_view why,
                            const other_ways& offered);

}  // namespace loader::programs
