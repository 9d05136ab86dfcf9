#pragma once
// How the window is opened and drawn.
#include <cstdint>
#include <optional>

#include "display.hpp"
#include "presenter_choice.hpp"

namespace loader::window {

// The smallest window the 4:3 screen still shows whole in; the largest any desktop has.
inline constexpr int min_window_width = screen_width;
inline constexpr int min_window_height = screen_height_at_4_3;
inline constexpr int max_window_side = 16384;

struct window_size {
    int width = 0, height = 0;  // in screen coordinates
    bool operator==(const window_size&) const = default;
};

struct window_settings {
    bool fullscreen = false;
    std::optional<window_size> size;  // the default fills about 80% of the desktop's height
    presenter_kind presenter = presenter_kind::automatic;
    std::optional<std::int64_t> seed_cs;  // read in place of the time of day
};

}  // namespace loader::window
