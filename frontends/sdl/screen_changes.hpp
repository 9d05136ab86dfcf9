#pragma once
// Which rows of the screen changed since it was last shown, so a presenter
// converts, scales and sends only those, and nothing at all for a still
// screen. Pure: no SDL.
#include <array>
#include <cstdint>
#include <vector>

#include "display.hpp"

namespace loader::sdl {

struct row_run {
    int top = 0, bottom = 0;  // source rows, inclusive
    bool operator==(const row_run&) const = default;
};

struct screen_changes {
    bool seen = false;
    video_mode mode = video_mode::text;
    std::uint64_t palette_generation = 0;
    std::array<std::uint8_t, screen_pixels> pixels{};
    std::array<text_cell, text_columns * text_rows> cells{};
};

// Runs of rows closer than this are sent as one: fewer, larger updates.
inline constexpr int joined_row_gap = 2;

// The rows that differ from the last call's screen, as runs from the top,
// and remembers this screen. The first call, a new palette or a new mode
// gives every row; a text screen after a text screen gives every row when a
// cell changed (the window draws the text screen whole), else none.
void find_changed_rows(screen_changes& changes, const display& screen, std::vector<row_run>& runs);

// The next find_changed_rows gives every row.
inline void forget_shown_screen(screen_changes& changes) { changes.seen = false; }

}  // namespace loader::sdl
