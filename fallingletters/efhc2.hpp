#pragma once
// EFHC2, the falling-letter loader.
#include <array>

#include "efhc2_program.hpp"
#include "machine.hpp"
#include "ticker.hpp"

namespace loader {

// Its message, and how its ticker draws and wipes.
const script& efhc2_script();
inline constexpr ticker_settings efhc2_ticker{5, 200};

inline constexpr int column_count = 32;
inline constexpr int column_pitch = 10;
inline constexpr int letter_height = 10;
inline constexpr int full_column_height = 180;
inline constexpr int floor_y = 180;
inline constexpr int floor_colour = 8;
inline constexpr int letter_colour_count = 21;  // 39..59; 60 is never chosen
inline constexpr int column_wipe_width = 9;     // the letter's 8 columns and the first gap column
inline constexpr int lowest_pass_top = full_column_height - letter_height;  // 170: the last pass onto an empty column
inline constexpr int delay_steps_per_wiped_column_row = 50;
inline constexpr int delay_steps_per_fall_pass = 10;
inline constexpr int efhc2_start_position = 1;  // the main loop handles character 1 itself
inline constexpr int efhc2_start_pen = 0;       // one less than at every later line

struct efhc2_state {
    ticker_state ticker;
    std::array<int, column_count> heights{};
};

void efhc2_start_up(machine& m, efhc2_state& s);
// The letters of one pass of the main loop up to its poll: spaces, then one letter falls.
void efhc2_drop_letter(machine& m, efhc2_state& s);

// Wipe the column first if it is full, then let the captured letter fall and land in it.
void fall_into_column(machine& m, efhc2_state& s, int column);


}  // namespace loader
