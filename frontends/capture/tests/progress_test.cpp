#include <gtest/gtest.h>

#include <sstream>

#include "capture_progress.hpp"
#include "capture_run.hpp"
#include "capture_test_support.hpp"
#include "keyboard.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

constexpr std::int64_t ms_ns = 1'000'000;
constexpr std::int64_t second_ns = 1'000 * ms_ns;

TEST(Progress, LineShowsTimeFramesBytesAndTimeLeft) {
    struct line_case {
        progress_figures figures;
        const char* line;
    };
    const line_case cases[] = {
        {{0, 60 * second_ns, 0, 0, 0}, "0.0 s of 60.0 s (0%), 0 frames, 0 B"},
        {{14'290 * ms_ns, 60 * second_ns, 1, 999, 250 * ms_ns}, "14.2 s of 60.0 s (23%), 1 frame, 999 B, about 1 s left"},
        {{30 * second_ns, 60 * second_ns, 2'103, 136'000'000, 2 * second_ns},
         "30.0 s of 60.0 s (50%), 2,103 frames, 136.0 MB, about 2 s left"},
        // A long run: minutes, then hours left; gigabytes.
        {{10 * second_ns, 600 * second_ns, 701, 45'600'000'000, 10 * second_ns},
         "10.0 s of 600.0 s (1%), 701 frames, 45.6 GB, about 9 min 50 s left"},
        {{1 * second_ns, 86'400 * second_ns, 70, 999'960, 1 * second_ns},
         "1.0 s of 86400.0 s (0%), 70 frames, 1.0 MB, about 23 h 59 min left"},
        {{86'399 * second_ns, 86'400 * second_ns, 6'055'370, 10'000, 1 * second_ns},
         "86399.0 s of 86400.0 s (99%), 6,055,370 frames, 10.0 kB, about 1 s left"},
        // Past the expected end (a key ends the program a little after it): held at the end, nothing left.
        {{61 * second_ns, 60 * second_ns, 4'275, 1'500, 3 * second_ns}, "60.0 s of 60.0 s (100%), 4,275 frames, 1.5 kB"},
    };
    for (const line_case& c : cases) EXPECT_EQ(progress_line(c.figures), c.line);
}

TEST(Progress, ExpectedEndIsUntilOrTheFirstKeyThatMakesAKeystroke) {
    struct end_case {
        std::vector<scheduled_key> keys;
        std::int64_t until_ns;
        std::int64_t end_ns;
    };
    const end_case cases[] = {
        {{}, 600 * second_ns, 600 * second_ns},
        {{{60 * second_ns, space_key}}, 600 * second_ns, 60 * second_ns},
        {{{60 * second_ns, space_key}}, 20 * second_ns, 20 * second_ns},
        {{{5 * second_ns, modifier_key()}, {9 * second_ns, ctrl_break_key()}, {12 * second_ns, function_key(1)},
          {8 * second_ns, enter_key}},
         600 * second_ns,
         8 * second_ns},
    };
    for (const end_case& c : cases) {
        capture_options options;
        options.keys = c.keys;
        options.until_ns = c.until_ns;
        EXPECT_EQ(expected_end_ns(options), c.end_ns);
    }
}

TEST(Progress, RedrawsInPlaceAFewTimesASecondAndIsWipedAtTheEnd) {
    std::ostringstream terminal;
    std::int64_t now_ns = 5 * second_ns;
    progress_meter meter(terminal, [&] { return now_ns; }, 10 * second_ns);
    meter.clear();  // nothing drawn: nothing to wipe
    meter.update(0, 1, 0);
    now_ns += progress_interval_ns - 1;
    meter.update(1 * second_ns, 71, 100);
    EXPECT_EQ(terminal.str(), "");
    now_ns += 1;
    meter.update(5 * second_ns, 351, 2'000);
    now_ns += progress_interval_ns / 2;
    meter.update(6 * second_ns, 421, 3'000);
    EXPECT_EQ(terminal.str(), "\r5.0 s of 10.0 s (50%), 351 frames, 2.0 kB, about 1 s left\x1b[K");
    meter.clear();
    EXPECT_EQ(terminal.str(), "\r5.0 s of 10.0 s (50%), 351 frames, 2.0 kB, about 1 s left\x1b[K\r\x1b[K");
}

// A whole run with stderr on a terminal: lines redrawn in place, wiped before the closing text;
// --quiet, or stderr elsewhere, shows none. The clock moves 0.1 s a frame.
TEST(Progress, ARunOnATerminalShowsItUnlessQuietAndLeavesNoTrace) {
    struct run_case {
        bool terminal;
        bool quiet;
        bool shown;
    };
    for (const run_case& c : {run_case{true, false, true}, run_case{true, true, false}, run_case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "terminal " << c.terminal << ", quiet " << c.quiet);
        std::int64_t now_ns = 0;
        capture_environment environment;
        environment.stderr_is_terminal = c.terminal;
        environment.wall_clock_ns = [&] { return now_ns += 100 * ms_ns; };
        testing::scratch_directory dir("progress");
        std::vector<std::string> args{"EFHC", "--keys", "space@2", "--hash-log", dir / "h.log"};
        if (c.quiet) args.push_back("--quiet");
        std::ostringstream out, err;
        EXPECT_EQ(capture_main(args, out, err, environment), exit_ended);
        EXPECT_FALSE(out.str().empty());
        const std::string shown = err.str();
        if (!c.shown) {
            EXPECT_EQ(shown, "");
            continue;
        }
        EXPECT_EQ(shown.rfind("\r0.0 s of 2.0 s (", 0), 0u) << shown;
        EXPECT_NE(shown.find(" frames, "), std::string::npos) << shown;
        EXPECT_NE(shown.find("s left\x1b[K\r1."), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("\x1b[K\r\x1b[K")) << shown;
        EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace loader::capture
