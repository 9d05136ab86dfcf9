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
    bool sets_pacing_counter_on_space;
};

inline constexpr ticker_settings efhc_ticker{std::nullopt, 1000, true};
inline constexpr ticker_settings efhc2_ticker{5, 200, false};

struct ticker_state {
    ticker_settings settings;
    script_reader reader;
    std::string line;
    int position = 0;  // 1-based index into line; 0: nothing reached yet
    int pen = 1;       // the next character lands at x = pen - 1
    glyph_block block;
    int pacing_counter = 0;  // glow steps since the last ticker step (EFHC)
};

// A ticker on a script, before its first line is read.
ticker_state make_ticker(const ticker_settings& settings, const script& s, int position, int pen);

void ticker_step(machine& m, ticker_state& t);

// The ticker's fixed places on the screen.
inline constexpr int ticker_fly_in_y = 190;
inline constexpr int ticker_fly_in_start_x = 311;
inline constexpr int ticker_band_top = 191;
inline constexpr int ticker_band_bottom = 199;

// Render the character in the bottom-right cell, capture it into the glyph block, blank the cell.
void render_and_capture(machine& m, ticker_state& t, const std::string& text);

}  // namespace loader
