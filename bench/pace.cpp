// Prints the pace of both loaders in virtual time, measured by running the
// core's own operations: the table in README.md comes from here.
#include <cstdio>
#include <numeric>

#include "blue_ramp.hpp"
#include "display_ops.hpp"
#include "efhc.hpp"
#include "efhc2.hpp"
#include "keyboard.hpp"
#include "logo_mask.hpp"
#include "services.hpp"

using namespace loader;

namespace {

machine fresh_machine(double rate_hz = 0, frame_sink sink = {}) {
    machine m;
    machine_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = rate_hz;
    settings.sink = std::move(sink);
    start_machine(m, std::move(settings));
    return m;
}

double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

// A ticker step that flies in character 1 of a line at pen 1 (311 passes).
double first_character_s(const ticker_settings& settings) {
    machine m = fresh_machine();
    enter_graphics_mode(m);
    script s{{"E"}, "E"};
    ticker_state t = make_ticker(settings, s, 0, 1);
    t.line = next_script_line(t.reader);
    const std::int64_t start = m.now_ns;
    ticker_step(m, t);
    return seconds(m.now_ns - start);
}

// The band wipe of a line change: the step with a key cutting its pause to nothing, less the fly-in.
double band_wipe_s(const ticker_settings& settings) {
    machine m = fresh_machine();
    enter_graphics_mode(m);
    script s{{"E", "E"}, "E"};
    ticker_state t = make_ticker(settings, s, 0, 1);
    t.line = next_script_line(t.reader);
    ticker_step(m, t);
    m.scheduled_keys = {{m.now_ns + 10'000, modifier_key()}};  // just after the pause starts
    m.next_scheduled_key = 0;
    const std::int64_t start = m.now_ns;
    ticker_step(m, t);
    return seconds(m.now_ns - start) - first_character_s(settings);
}

// From the start of EFHC's 40-character line 2 to its last character landing, glow steps included.
double full_line_s() {
    machine m = fresh_machine();
    ticker_state t;
    efhc_start_up(m, t);
    t.line = next_script_line(t.reader);  // line 2, 40 characters, the band empty
    t.position = 0;
    t.pen = 1;
    const std::int64_t start = m.now_ns;
    while (t.position < 40) efhc_glow_step(m, t);
    return seconds(m.now_ns - start);
}

double closing_flash_s() {
    std::int64_t text_ns = -1;
    machine m = fresh_machine(10'000, [&](machine& mm, const frame_view& f) {
        if (text_ns < 0 && f.screen->mode == video_mode::text) text_ns = mm.now_ns;
    });
    enter_graphics_mode(m);
    load_blue_ramp(m);
    const std::int64_t start = m.now_ns;
    closing_sequence(m);
    return seconds(text_ns - start);
}

// The first virtual second at which the logo's mean level stands 3 above the field's.
double logo_visible_s() {
    double visible_s = -1;
    machine m = fresh_machine(1, [&](machine& mm, const frame_view& f) {
        if (f.screen->mode != video_mode::graphics || f.number == 0) return;
        double mask_sum = 0, field_sum = 0;
        int mask_n = 0, field_n = 0;
        for (int y = 0; y < glow_stepped_rows; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const int level = f.screen->pixels[y * screen_width + x];
                if (in_logo_mask(x, y)) {
                    mask_sum += level;
                    mask_n++;
                } else {
                    field_sum += level;
                    field_n++;
                }
            }
        if (mask_sum / mask_n >= field_sum / field_n + 3) {
            visible_s = seconds(f.time_ns);
            mm.stop_requested = true;
        }
        if (f.time_ns > 3'600'000'000'000) mm.stop_requested = true;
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
    const std::int64_t start = m.now_ns;
    fall_into_column(m, s, 0);
    return seconds(m.now_ns - start);
}

}  // namespace

int main() {
    const double line_s = full_line_s();
    std::printf("| what | EFHC | EFHC2 |\n|---|---|---|\n");
    std::printf("| first character of a line slides in (311 passes) | %.3f s | %.3f s |\n", first_character_s(efhc_ticker),
                first_character_s(efhc2_ticker));
    std::printf("| the 40-character line 2, first to last character, glow steps included | %.2f s | |\n", line_s);
    std::printf("| pause between lines | 18 ticks: 0.934-0.989 s | 18 ticks: 0.934-0.989 s |\n");
    std::printf("| band wipe between lines (9 rows) | %.3f s | %.3f s |\n", band_wipe_s(efhc_ticker),
                band_wipe_s(efhc2_ticker));
    std::printf("| closing flash (45 whole-screen fills) | %.3f s | %.3f s |\n", closing_flash_s(), closing_flash_s());
    std::printf("| logo plainly visible (mask 3 levels above the field) | %.0f s | |\n", logo_visible_s());
    std::printf("| a letter falls onto the floor (171 passes) | | %.3f s |\n", fall_s(0));
    std::printf("| column wipe (180 rows), then the fall | | %.3f s + %.3f s |\n", fall_s(180) - fall_s(0), fall_s(0));
    return 0;
}
