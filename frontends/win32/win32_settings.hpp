#pragma once
// How the Win32 window is opened: the fields the program layer's option
// table fills, as for the SDL window.
#include <cstdint>
#include <optional>

#include "crt.hpp"
#include "display.hpp"

namespace loader::win32 {

// The smallest window the 4:3 screen still shows whole in; the largest any desktop has.
inline constexpr int min_window_width = screen_width;
inline constexpr int min_window_height = screen_height_at_4_3;
inline constexpr int max_window_side = 16384;

struct window_size {
    int width = 0, height = 0;  // the client area, in pixels
    bool operator==(const window_size&) const = default;
};

struct window_settings {
    bool fullscreen = false;
    std::optional<window_size> size;  // the default fills about 80% of the work area's height
    std::optional<std::int64_t> seed_cs;
    std::optional<screen_look> look;  // --look; else LOADER_LOOK; else plain
};

}  // namespace loader::win32
