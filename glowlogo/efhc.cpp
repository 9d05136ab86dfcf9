#include "efhc.hpp"

#include "blue_ramp.hpp"
#include "display_ops.hpp"
#include "logo_mask.hpp"
#include "services.hpp"

namespace loader {

void efhc_start_up(machine& m, ticker_state& t) {
    seed_random_from_clock(m);
    enter_graphics_mode(m);
    t = make_ticker(efhc_ticker, efhc_script(), 0, 1);
    t.pacing_counter = 0;
    t.line = next_script_line(t.reader);
    load_blue_ramp(m);
    fill_box(m, 0, 0, 320, glow_field_bottom, ramp_first);
}

void ticker_pacing(machine& m, ticker_state& t) {
    t.pacing_counter++;
    if (t.pacing_counter == glow_steps_per_ticker_step) {
        t.pacing_counter = 0;
        ticker_step(m, t);
    }
}

void efhc_glow_step(machine& m, ticker_state& t) {
    const int x = static_cast<int>(random_unit(m) * screen_width);
    const int y = static_cast<int>(random_unit(m) * glow_stepped_rows);
    glow_logo_pixel(m, x, y);
    const int c = pixel_at(m, x, y);
    if (c != glow_level_top) plot(m, x, y, c + 1);
    ticker_pacing(m, t);
}

void run_efhc(machine& m) {
    ticker_state t;
    efhc_start_up(m, t);
    while (poll_key(m).empty()) efhc_glow_step(m, t);
    closing_sequence(m);
}

}  // namespace loader
