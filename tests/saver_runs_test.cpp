// A saver's runs one after another through the closing flash, and its frames-a-second reading:
// what the X11 hack and the Windows .scr share.
#include <gtest/gtest.h>

#include <algorithm>

#include "fps_meter.hpp"
#include "program_list.hpp"
#include "saver_runs.hpp"

namespace loader::live {
namespace {

constexpr std::int64_t ns_per_minute = 60'000'000'000;

struct seen_runs {
    std::vector<std::int64_t> new_run_at_ns;
    bool times_rise = true;
    bool text_shown = false;
    int uniform_before_new_run = 0;  // the flash's last screen is one colour: no cut
};

seen_runs watch(const char* program, int cycle_minutes, std::int64_t for_ns) {
    saver_runs runs;
    start_saver_runs(runs, *program_named(program), 1, cycle_minutes, 60);
    seen_runs seen;
    std::int64_t last_ns = -1;
    bool last_uniform = false;
    while (last_ns < for_ns) {
        const saver_frame frame = next_saver_frame(runs);
        if (frame.time_ns < last_ns) seen.times_rise = false;
        if (frame.screen->mode != video_mode::graphics) seen.text_shown = true;
        if (frame.new_run) {
            seen.new_run_at_ns.push_back(frame.time_ns);
            seen.uniform_before_new_run += last_uniform;
        }
        const auto& pixels = frame.screen->pixels;
        last_uniform = std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t p) { return p == pixels[0]; });
        last_ns = frame.time_ns;
    }
    return seen;
}

TEST(SaverRuns, EfhcStartsAfreshEveryCycleThroughItsFlash) {
    const seen_runs seen = watch("EFHC", 2, 7 * ns_per_minute);
    ASSERT_EQ(seen.new_run_at_ns.size(), 3u);
    std::int64_t run_start_ns = 0;
    for (const std::int64_t next_start_ns : seen.new_run_at_ns) {
        // The key at two minutes into each run, then the flash: under a second.
        EXPECT_GT(next_start_ns - run_start_ns, 2 * ns_per_minute);
        EXPECT_LT(next_start_ns - run_start_ns, 2 * ns_per_minute + 1'500'000'000);
        run_start_ns = next_start_ns;
    }
    EXPECT_EQ(seen.uniform_before_new_run, 3);
    EXPECT_TRUE(seen.times_rise);
    EXPECT_FALSE(seen.text_shown);
}

TEST(SaverRuns, EachRunHasItsOwnSeed) {
    saver_runs runs;
    start_saver_runs(runs, *program_named("EFHC"), 1, 1, 60);
    const std::int64_t first_start_cs = runs.run_start_cs;
    std::array<std::uint8_t, screen_pixels> first_run_at_30s{}, second_run_at_30s{};
    bool in_second = false;
    for (;;) {
        const saver_frame frame = next_saver_frame(runs);
        in_second = in_second || frame.new_run;
        const std::int64_t run_ns = frame.time_ns - runs.run_base_ns;
        if (run_ns < 30'000'000'000) continue;
        if (!in_second && first_run_at_30s[0] == 0) first_run_at_30s = frame.screen->pixels;
        if (in_second) {
            second_run_at_30s = frame.screen->pixels;
            break;
        }
    }
    EXPECT_NE(runs.run_start_cs, first_start_cs);
    EXPECT_NE(first_run_at_30s, second_run_at_30s);
}

TEST(SaverRuns, AlternatingRunsTakeTurns) {
    saver_runs runs;
    start_saver_runs(runs, *program_named("EFHC"), 1, 1, 60);
    alternate_saver_runs(runs, *program_named("EFHC2"));
    while (!next_saver_frame(runs).new_run) {
    }
    EXPECT_EQ(runs.program->name, "EFHC2");
    EXPECT_TRUE(runs.waits_for_full_columns);
    ASSERT_NE(runs.next_program, nullptr);
    EXPECT_EQ(runs.next_program->name, "EFHC");
}

TEST(SaverRuns, Efhc2WaitsForItsColumnsToFill) {
    // At a one-minute cycle no column is full yet: the run goes on until all have been.
    const seen_runs seen = watch("EFHC2", 1, 12 * ns_per_minute);
    ASSERT_FALSE(seen.new_run_at_ns.empty());
    EXPECT_GT(seen.new_run_at_ns.front(), 4 * ns_per_minute);
    EXPECT_EQ(seen.uniform_before_new_run, static_cast<int>(seen.new_run_at_ns.size()));
    EXPECT_FALSE(seen.text_shown);
}

TEST(SaverRuns, Efhc2ColumnsAreSeenFullOnItsScreen) {
    session_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = 1;
    const session_handle session = start_session(*program_named("EFHC2"), settings);
    int most_full = 0;
    bool empty_at_start = true;
    while (const frame_view* frame = next_frame(*session)) {
        int full = 0;
        for (int column = 0; column < 32; ++column) full += efhc2_column_full(frame->screen, column);
        if (frame->time_ns < 10'000'000'000 && full > 0) empty_at_start = false;
        most_full = std::max(most_full, full);
        if (frame->time_ns > 10 * ns_per_minute) break;
    }
    EXPECT_TRUE(empty_at_start);
    EXPECT_GE(most_full, 3);
}

TEST(FpsMeter, ReadsFramesShownOverEachSecond) {
    fps_meter meter = make_fps_meter(1000);
    EXPECT_EQ(fps_text(meter), "FPS: -");
    EXPECT_FALSE(count_shown_frame(meter, 5000));  // opens the first second
    bool ready = false;
    for (int i = 1; i <= 60; ++i) ready = count_shown_frame(meter, 5000 + static_cast<std::uint64_t>(i) * 1000 / 60);
    EXPECT_TRUE(ready);
    EXPECT_EQ(fps_text(meter), "FPS: 60.0");
    // A slow second: 4 frames.
    for (int i = 1; i <= 4; ++i) ready = count_shown_frame(meter, 6000 + static_cast<std::uint64_t>(i) * 250);
    EXPECT_TRUE(ready);
    EXPECT_EQ(fps_text(meter), "FPS: 4.0");
    // One frame after a stall of 2 s: the reading covers the whole gap.
    EXPECT_TRUE(count_shown_frame(meter, 9000));
    EXPECT_EQ(fps_text(meter), "FPS: 0.5");
}
}  // namespace
}  // namespace loader::live
