#include "efhc.hpp"

#include "blue_ramp.hpp"
#include "display_ops.hpp"
#include "logo_mask.hpp"
#include "services.hpp"

namespace loader {

void efhc_start_up(machine& m, efhc_state& s) {
    seed_random_from_clock(m);
    enter_graphics_mode(m);
    s.pacing_counter = 0;
    s.ticker = make_ticker(efhc_ticker, efhc_script(), 0, line_start_pen);
    s.ticker.line = next_script_line(s.ticker.reader);
    load_blue_ramp(m);
    fill_box(m, 0, 0, screen_width, glow_field_bottom, ramp_first);
}

void ticker_pacing(machine& m, efhc_state& s) {
    s.pacing_counter++;
    if (s.pacing_counter == glow_steps_per_ticker_step) {
        s.pacing_counter = 0;
        // After a skipped space the next character follows a single glow step later.
        if (ticker_step(m, s.ticker) == ticker_step_result::skipped_space)
            s.pacing_counter = glow_steps_per_ticker_step - 1;
    }
}

void glow_pixel(machine& m, int x, int y) {
    glow_logo_pixel(m, x, y);
    const int c = pixel_at(m, x, y);
    if (c != glow_level_top) plot(m, x, y, c + 1);
}

void efhc_glow_step(machine& m, efhc_state& s) {
    const int x = static_cast<int>(random_unit(m) * screen_width);
    const int y = static_cast<int>(random_unit(m) * glow_stepped_rows);
    glow_pixel(m, x, y);
    ticker_pacing(m, s);
}

void run_efhc(machine& m) {
    efhc_state s;
    efhc_start_up(m, s);
    while (poll_key(m).empty()) efhc_glow_step(m, s);
    closing_sequence(m);
}

}  // namespace loader
