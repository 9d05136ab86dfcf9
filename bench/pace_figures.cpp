#include "pace_figures.hpp"

#include "blue_ramp.hpp"
#include "display_ops.hpp"
#include "efhc.hpp"
#include "efhc2.hpp"
#include "logo_mask.hpp"
#include "services.hpp"

namespace loader::pace {

namespace {

machine fresh_machine(double rate_hz = 0, frame_sink sink = {}) {
    machine m;
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = rate_hz;
    settings.sink = std::move(sink);
    start_machine(m, std::move(settings));
    return m;
}

double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

double pause_from_s(std::int64_t start_ns) {
    machine m = fresh_machine();
    advance_clock(m, start_ns);
    pause_seconds(m, 1);
    return seconds(m.clock.now_ns - start_ns);
}

}  // namespace

double first_character_s(const ticker_settings& settings) {
    machine m = fresh_machine();
    enter_graphics_mode(m);
    script s{{"E"}, "E"};
    ticker_state t = make_ticker(settings, s, 0, line_start_pen);
    t.line = next_script_line(t.reader);
    const std::int64_t start = m.clock.now_ns;
    ticker_step(m, t);
    return seconds(m.clock.now_ns - start);
}

double band_wipe_s(const ticker_settings& settings) {
    machine m = fresh_machine();
    enter_graphics_mode(m);
    script s{{"E", "E"}, "E"};
    ticker_state t = make_ticker(settings, s, 0, line_start_pen);
    t.line = next_script_line(t.reader);
    ticker_step(m, t);
    schedule_key(m, {m.clock.now_ns + 10'000, modifier_key()});  // cuts the pause to nothing
    const std::int64_t start = m.clock.now_ns;
    ticker_step(m, t);
    return seconds(m.clock.now_ns - start) - first_character_s(settings);
}

double full_line_s() {
    machine m = fresh_machine();
    efhc_state s;
    efhc_start_up(m, s);
    s.ticker.line = next_script_line(s.ticker.reader);  // line 2, 40 characters, the band empty
    s.ticker.position = 0;
    s.ticker.pen = line_start_pen;
    const std::int64_t start = m.clock.now_ns;
    while (s.ticker.position < 40) efhc_glow_step(m, s);
    return seconds(m.clock.now_ns - start);
}

double shortest_pause_s() { return pause_from_s(tick_start_ns(2) - 1); }
double longest_pause_s() { return pause_from_s(tick_start_ns(1)); }

double closing_flash_s() {
    std::int64_t text_ns = -1;
    machine m = fresh_machine(10'000, [&](const frame_view& f, key_input&) {
        if (text_ns < 0 && f.screen.mode == video_mode::text) text_ns = f.time_ns;
        return frame_answer::go_on;
    });
    enter_graphics_mode(m);
    load_blue_ramp(m);
    const std::int64_t start = m.clock.now_ns;
    closing_sequence(m);
    return seconds(text_ns - start);
}

double logo_visible_s() {
    double visible_s = -1;
    machine m = fresh_machine(1, [&](const frame_view& f, key_input&) {
        if (f.time_ns > 3'600'000'000'000) return frame_answer::stop;
        if (f.screen.mode != video_mode::graphics || f.number == 0) return frame_answer::go_on;
        double mask_sum = 0, field_sum = 0;
        int mask_n = 0, field_n = 0;
        for (int y = 0; y < glow_stepped_rows; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const int level = f.screen.pixels[y * screen_width + x];
                if (in_logo_mask(x, y)) {
                    mask_sum += level;
                    mask_n++;
                } else {
                    field_sum += level;
                    field_n++;
                }
            }
        if (mask_sum / mask_n < field_sum / field_n + 3) return frame_answer::go_on;
        visible_s = seconds(f.time_ns);
        return frame_answer::stop;
    });
    run_program(m, run_efhc);
    return visible_s;
}

double fall_s(int height) {
    machine m = fresh_machine();
    efhc2_state s;
    efhc2_start_up(m, s);
    set_text_colour(m, 50);
    render_and_capture(m, s.ticker, "E");
    s.heights[0] = height;
    const std::int64_t start = m.clock.now_ns;
    fall_into_column(m, s, 0);
    return seconds(m.clock.now_ns - start);
}

}  // namespace loader::pace
