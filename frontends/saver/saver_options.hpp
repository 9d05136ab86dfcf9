#pragma once
// What XScreenSaver (and xsecurelock, mate-screensaver) pass a hack: where to
// draw (--root, --window-id ID, --window, or the XSCREENSAVER_WINDOW variable),
// --fps, and our own --cycle MINUTES. Each in single- or double-dash form. The
// arguments that are not the saver's are handed back for the programs' own
// command line. Pure: no X, no SDL.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crt.hpp"

namespace loader::saver {

enum class saver_target {
    own_window,  // --window: a window of our own, as a hack run by hand
    root,        // --root with no XSCREENSAVER_WINDOW: the screen's root window
    window_id,   // --window-id, or XSCREENSAVER_WINDOW: a window the host made
};

inline constexpr int default_cycle_minutes = 20;
inline constexpr int min_cycle_minutes = 1;
inline constexpr int max_cycle_minutes = 24 * 60;

struct saver_settings {
    saver_target target = saver_target::own_window;
    std::uint32_t window_id = 0;  // an X window id, for window_id
    bool show_fps = false;
    int cycle_minutes = default_cycle_minutes;
    std::optional<std::int64_t> seed;  // the first run's, in place of the time of day
    screen_look look = screen_look::plain;  // --look or LOADER_LOOK, as the window takes them
};

struct saver_request {
    bool wanted = false;  // a saver option or XSCREENSAVER_WINDOW was given
    saver_settings settings;
    std::vector<std::string> rest;  // the other arguments, in their order
    std::string error;              // one line, when something given is wrong
    bool by_variable_alone = false; // wanted for XSCREENSAVER_WINDOW only: an explicit --terminal wins
};

// args without the program name; xscreensaver_window: the variable's value,
// or null when unset. The window to draw in: --window-id wins (in any order),
// then XSCREENSAVER_WINDOW (the daemon sets it beside --root: its own window
// over the root), then --root, then a window of our own.
// "--window WIDTHxHEIGHT" and "--window=..." stay the programs' window size.
saver_request take_saver_arguments(const std::vector<std::string>& args, const char* xscreensaver_window);

// "0x1a00003" or "27262979" (xsecurelock writes decimal); nothing for 0, a
// value over 32 bits or anything else.
std::optional<std::uint32_t> parse_window_id(std::string_view text);

}  // namespace loader::saver
