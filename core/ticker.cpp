#include "ticker.hpp"

#include "display_ops.hpp"
#include "services.hpp"

namespace loader {

ticker_state make_ticker(const ticker_settings& settings, const script& s, int position, int pen) {
    ticker_state t;
    t.settings = settings;
    t.reader.text = &s;
    t.position = position;
    t.pen = pen;
    return t;
}

void render_and_capture(machine& m, ticker_state& t, const std::string& text) {
    set_cursor(m, render_cell_row, render_cell_column);
    write_text(m, text, false);
    t.block = capture_block(m, capture_left, capture_top, capture_right, capture_bottom);
    set_cursor(m, render_cell_row, render_cell_column);
    write_text(m, " ", false);
}

namespace {

void line_change(machine& m, ticker_state& t) {
    if (is_sentinel(*t.reader.text, t.line)) restart_script(t.reader);
    t.line = next_script_line(t.reader);
    pause_seconds(m, 1);
    t.position = 1;
    for (int y = ticker_band_top; y <= ticker_band_bottom; ++y) {
        // The right end lies one past the screen and is clipped, as the loaders always drew it.
        draw_line(m, 0, y, screen_width, y, 0);
        delay_steps(m, t.settings.delay_steps_per_wiped_row);
    }
    t.pen = line_start_pen;
}

// A line has flown in whole once its last character other than a space has landed.
void say_if_whole(machine& m, const ticker_state& t) {
    const std::size_t last = t.line.find_last_not_of(' ');
    if (last == std::string::npos || last + 1 != static_cast<std::size_t>(t.position)) return;
    const std::size_t first = t.line.find_first_not_of(' ');
    m.run.said_line.assign(t.line, first, last + 1 - first);
    m.run.lines_said++;
}

}  // namespace

ticker_step_result ticker_step(machine& m, ticker_state& t) {
    if (t.settings.text_colour) set_text_colour(m, *t.settings.text_colour);
    t.position++;
    const int length = static_cast<int>(t.line.size());
    if (t.position <= length && t.line[t.position - 1] == ' ') {
        t.pen += pen_step;
        return ticker_step_result::skipped_space;
    }
    if (t.position > length) line_change(m, t);

    // An empty line renders nothing and slides in a blank block.
    const bool has_character = t.position <= static_cast<int>(t.line.size());
    render_and_capture(m, t, has_character ? std::string(1, t.line[t.position - 1]) : std::string());

    for (int x = ticker_fly_in_start_x; x >= t.pen; --x) xor_block_and_erase(m, t.block, x, ticker_fly_in_y);
    xor_block(m, t.block, t.pen - 1, ticker_fly_in_y);
    say_if_whole(m, t);
    t.pen += pen_step;
    return ticker_step_result::character_shown;
}

}  // namespace loader
