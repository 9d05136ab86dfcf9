#pragma once
// The bottom-line ticker: each character of the current script line is drawn
// in the bottom-right cell, captured, and slid in along the bottom row.
#include <optional>
#include <string>

#include "machine.hpp"
#include "scripts.hpp"

namespace loader {

struct ticker_settings {
    std::optional<int> text_colour;  // set at every step, or left as the mode set it
    int delay_steps_per_wiped_row;
};

struct ticker_state {
    ticker_settings settings;
    script_reader reader;
    std::string line;
    int position = 0;  // 1-based index into line; 0: nothing reached yet
    int pen = 1;       // the next character lands at x = pen - 1
    glyph_block block;
};

// A ticker on a script, before its first line is read.
ticker_state make_ticker(const ticker_settings& settings, const script& s, int position, int pen);

// What a step did: a caller that paces the ticker may treat a skipped space apart.
enum class ticker_step_result { skipped_space, character_shown };

ticker_step_result ticker_step(machine& m, ticker_state& t);

// The ticker's fixed places on the screen.
inline constexpr int render_cell_row = 25;        // text row and column of the cell a character is drawn in
inline constexpr int render_cell_column = 40;
inline constexpr int capture_left = 312;          // the cell plus the pixel row above it: 8 x 9
inline constexpr int capture_top = 191;
inline constexpr int capture_right = 319;
inline constexpr int capture_bottom = 199;
inline constexpr int ticker_fly_in_y = 190;       // every put's top; the glyph lands on rows 191..198
inline constexpr int ticker_fly_in_start_x = 311;
inline constexpr int ticker_band_top = 191;
inline constexpr int ticker_band_bottom = 199;
inline constexpr int pen_step = 8;                // one cell a character, spaces included
inline constexpr int line_start_pen = 1;

// Render the character in the bottom-right cell, capture it into the glyph block, blank the cell.
void render_and_capture(machine& m, ticker_state& t, const std::string& text);

}  // namespace loader
