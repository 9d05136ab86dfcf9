#include "efhc2.hpp"

#include "blue_ramp.hpp"
#include "display_ops.hpp"
#include "services.hpp"

namespace loader {

namespace {

bool at_space(const ticker_state& t) {
    // A position past the end of the line has no character, which is not a space.
    return t.position >= 1 && t.position <= static_cast<int>(t.line.size()) && t.line[t.position - 1] == ' ';
}

std::string character_at_position(const ticker_state& t) {
    if (t.position < 1 || t.position > static_cast<int>(t.line.size())) return {};
    return std::string(1, t.line[t.position - 1]);
}

void wipe_column(machine& m, int column) {
    const int left = column_pitch * column;
    for (int y = 0; y < full_column_height; ++y) {
        draw_line(m, left, y, left + column_wipe_width - 1, y, 0);
        delay_steps(m, delay_steps_per_wiped_column_row);
    }
}

}  // namespace

void efhc2_start_up(machine& m, efhc2_state& s) {
    enter_graphics_mode(m);
    clear_screen(m);
    seed_random_from_clock(m);
    load_blue_ramp(m);
    draw_line(m, 0, floor_y, screen_width, floor_y, floor_colour);
    s.ticker = make_ticker(efhc2_ticker, efhc2_script(), efhc2_start_position, efhc2_start_pen);
    s.ticker.line = next_script_line(s.ticker.reader);
    s.heights.fill(0);
}

void efhc2_drop_letter(machine& m, efhc2_state& s) {
    ticker_state& t = s.ticker;
    while (at_space(t)) ticker_step(m, t);

    const int colour = ramp_first + static_cast<int>(random_unit(m) * letter_colour_count);
    set_text_colour(m, colour);
    render_and_capture(m, t, character_at_position(t));

    // The first random value gives the colour, the second the column.
    fall_into_column(m, s, static_cast<int>(random_unit(m) * column_count));
}

void fall_into_column(machine& m, efhc2_state& s, int column) {
    const int x = column_pitch * column;
    if (s.heights[column] > lowest_pass_top) {
        wipe_column(m, column);
        s.heights[column] = 0;
    }
    const int h = s.heights[column];
    for (int y = 0; y <= lowest_pass_top - h; ++y) {
        xor_block_and_erase(m, s.ticker.block, x, y);
        delay_steps(m, delay_steps_per_fall_pass);
    }
    xor_block(m, s.ticker.block, x, lowest_pass_top + 1 - h);
    s.heights[column] = h + letter_height;
}

void run_efhc2(machine& m) {
    efhc2_state s;
    efhc2_start_up(m, s);
    for (;;) {
        efhc2_drop_letter(m, s);
        if (!poll_key(m).empty()) break;
        ticker_step(m, s.ticker);
    }
    closing_sequence(m);
}

}  // namespace loader
