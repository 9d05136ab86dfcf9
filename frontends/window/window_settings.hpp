#pragma once
// How the window is opened and drawn.
#include <cstdint>
#include <optional>

#include "crt.hpp"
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

// The window's icon: RGB bytes row by row, made at build time (see packaging/).
struct window_icon {
    int width = 0, height = 0;
    const std::uint8_t* rgb = nullptr;
};

struct window_settings {
    bool fullscreen = false;
    std::optional<window_size> size;  // the default fills about 80% of the desktop's height
    presenter_kind presenter = presenter_kind::automatic;
    std::optional<screen_look> look;  // --look; else LOADER_LOOK; else plain
    std::optional<std::int64_t> seed_cs;  // read in place of the time of day
    // After the program ends, the window shows its text screen until a key, a
    // click or 10 s, for a user whose stdout is no terminal (started from a
    // desktop menu); else the window closes and the text stands in the terminal.
    bool show_text_screen = false;
    const window_icon* icon = nullptr;
};

}  // namespace loader::window
