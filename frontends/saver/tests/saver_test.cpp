// The saver's command line as XScreenSaver, xsecurelock and a user give it,
// its runs one after another through the closing flash, and the --fps reading.
#include <gtest/gtest.h>

#include <algorithm>

#include "fps_meter.hpp"
#include "program_list.hpp"
#include "saver_options.hpp"
#include "saver_runs.hpp"

namespace loader::saver {
namespace {

using args = std::vector<std::string>;

struct options_case {
    const char* what;
    args given;
    const char* variable;  // XSCREENSAVER_WINDOW, or null
    saver_target target;
    std::uint32_t window_id;
    bool show_fps;
    int cycle_minutes;
    args rest;
};

TEST(SaverOptions, TakeWhatXScreenSaverPasses) {
    const options_case cases[] = {
        {"the daemon", {"--root"}, "0x1a00003", saver_target::window_id, 0x1a00003, false, 20, {}},
        {"the root alone", {"-root"}, nullptr, saver_target::root, 0, false, 20, {}},
        {"the preview", {"--root", "--window-id", "0x2c00007"}, nullptr, saver_target::window_id, 0x2c00007, false, 20, {}},
        {"window-id before root", {"-window-id", "0x2c00007", "-root"}, nullptr, saver_target::window_id, 0x2c00007, false, 20, {}},
        {"window-id=", {"--window-id=46137351"}, nullptr, saver_target::window_id, 46137351, false, 20, {}},
        {"window-id wins over the variable", {"--window-id", "7"}, "0x99", saver_target::window_id, 7, false, 20, {}},
        {"xsecurelock's decimal", {}, "27262979", saver_target::window_id, 27262979, false, 20, {}},
        {"an empty variable", {"--root"}, "", saver_target::root, 0, false, 20, {}},
        {"a window of our own", {"-window"}, nullptr, saver_target::own_window, 0, false, 20, {}},
        {"-window before an option", {"-window", "--fps"}, nullptr, saver_target::own_window, 0, true, 20, {}},
        {"fps and cycle", {"-fps", "-cycle", "5", "--root"}, nullptr, saver_target::root, 0, true, 5, {}},
        {"--cycle=", {"--cycle=90", "--root"}, nullptr, saver_target::root, 0, false, 90, {}},
        {"the programs' options stay", {"--seed", "7", "--root", "--window", "800x600", "--window=640x480"}, nullptr,
         saver_target::root, 0, false, 20, {"--seed", "7", "--window", "800x600", "--window=640x480"}},
    };
    for (const options_case& c : cases) {
        const saver_request request = take_saver_arguments(c.given, c.variable);
        EXPECT_TRUE(request.wanted) << c.what;
        EXPECT_EQ(request.error, "") << c.what;
        EXPECT_EQ(request.settings.target, c.target) << c.what;
        if (c.target == saver_target::window_id) {
            EXPECT_EQ(request.settings.window_id, c.window_id) << c.what;
        }
        EXPECT_EQ(request.settings.show_fps, c.show_fps) << c.what;
        EXPECT_EQ(request.settings.cycle_minutes, c.cycle_minutes) << c.what;
        EXPECT_EQ(request.rest, c.rest) << c.what;
    }
}

TEST(SaverOptions, NoneGivenIsNoSaver) {
    for (const args& given : {args{}, args{"--seed", "3"}, args{"--window", "800x600"}, args{"--help"},
                              args{"--window"}}) {  // the programs' option, missing its size
        const saver_request request = take_saver_arguments(given, nullptr);
        EXPECT_FALSE(request.wanted) << given.size();
        EXPECT_EQ(request.rest, given);
    }
}

// Only a saver by XSCREENSAVER_WINDOW left in the environment: an explicit --terminal wins then.
TEST(SaverOptions, WantedByTheVariableAloneIsSaid) {
    const struct {
        args given;
        bool by_variable_alone;
    } cases[] = {{{}, true}, {{"--terminal"}, true}, {{"--root"}, false}, {{"-fps"}, false}};
    for (const auto& c : cases) {
        const saver_request request = take_saver_arguments(c.given, "0x99");
        EXPECT_TRUE(request.wanted);
        EXPECT_EQ(request.by_variable_alone, c.by_variable_alone) << ::testing::PrintToString(c.given);
    }
}

TEST(SaverOptions, BadValuesGiveOneLine) {
    const struct {
        args given;
        const char* variable;
        const char* error;
    } cases[] = {
        {{"--window-id"}, nullptr, "--window-id needs a window id"},
        {{"--window-id", "0x"}, nullptr, "--window-id: \"0x\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "0"}, nullptr, "--window-id: \"0\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "-5"}, nullptr, "--window-id: \"-5\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "0x100000000"}, nullptr, "--window-id: \"0x100000000\" is not a window id (0x1a00003 or 27262979)"},
        {{"-cycle"}, nullptr, "-cycle needs a number of minutes"},
        {{"--cycle", "0"}, nullptr, "--cycle: \"0\" is not a whole number of minutes from 1 to 1440"},
        {{"--cycle", "2.5"}, nullptr, "--cycle: \"2.5\" is not a whole number of minutes from 1 to 1440"},
        {{"--root"}, "window", "XSCREENSAVER_WINDOW: \"window\" is not a window id"},
    };
    for (const auto& c : cases) {
        const saver_request request = take_saver_arguments(c.given, c.variable);
        EXPECT_TRUE(request.wanted) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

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
}  // namespace loader::saver
