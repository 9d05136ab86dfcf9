#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "program_list.hpp"
#include "text_output.hpp"
#include "web_page.hpp"

namespace loader::web {
namespace {

TEST(WebPage, TheAddressPicksTheProgramAndSeed) {
    struct query_case {
        const char* query;
        const char* default_program;
        const char* program;
        std::optional<std::int64_t> seed;
    };
    const query_case cases[] = {
        {"", "", "EFHC", std::nullopt},
        {"?program=EFHC2", "", "EFHC2", std::nullopt},
        {"?program=EFHC2&seed=7", "", "EFHC2", 7},
        {"?seed=4294967295&program=EFHC", "EFHC2", "EFHC", 4294967295},
        {"?seed=12", "EFHC2", "EFHC2", 12},           // a one-file page's own program
        {"?program=efhc2", "", "EFHC", std::nullopt},  // names as the window has them
        {"?program=DOOM&seed=x", "", "EFHC", std::nullopt},
        {"?seed=-1", "", "EFHC", std::nullopt},
        {"?seed=4294967296", "", "EFHC", std::nullopt},
        {"?seed=", "", "EFHC", std::nullopt},
        {"?seed=3x", "", "EFHC", std::nullopt},
        {"?seeds=3&program", "", "EFHC", std::nullopt},
    };
    for (const query_case& c : cases) {
        const page_request r = request_from_query(c.query, c.default_program);
        ASSERT_NE(r.program, nullptr) << c.query;
        EXPECT_EQ(r.program->name, c.program) << c.query;
        EXPECT_EQ(r.seed, c.seed) << c.query;
    }
}

TEST(WebPage, KeysAsInTheWindowWhileTheBrowserKeepsItsOwn) {
    const dom_key_action ignored{};
    struct key_case {
        dom_key_down down;
        dom_key_action expected;
    };
    const key_case cases[] = {
        {{"a", "KeyA"}, {character_key('a'), true}},
        {{"A", "KeyA"}, {character_key('A'), true}},
        {{"7", "Digit7"}, {character_key('7'), true}},
        {{" ", "Space"}, {space_key, true}},  // and the page does not scroll
        {{"Enter", "Enter"}, {enter_key, true}},
        {{"Enter", "NumpadEnter"}, {enter_key, true}},
        {{"Escape", "Escape"}, {escape_key, true}},
        {{"Backspace", "Backspace"}, {backspace_key, true}},
        {{"F1", "F1"}, {function_key(1), true}},
        {{"F10", "F10"}, {function_key(10), true}},
        {{"ArrowDown", "ArrowDown"}, {extended_key(scan_code::down), true}},
        {{"ArrowUp", "Numpad8"}, {extended_key(scan_code::up), true}},  // the keypad with Num Lock off
        {{"8", "Numpad8"}, {character_key('8'), true}},
        {{"Delete", "Delete"}, {extended_key(scan_code::del), true}},
        {{"é", "Digit2"}, {character_key('2'), true}},  // a French layout: the US key's character
        {{"ß", "Minus"}, {character_key('-'), true}},
        {{"Dead", "BracketLeft"}, {character_key('['), true}},
        {{"Shift", "ShiftLeft"}, {modifier_key(), false}},
        {{"Control", "ControlRight", true}, {modifier_key(), false}},
        {{"Alt", "AltLeft", false, true}, {modifier_key(), false}},
        {{"Meta", "MetaLeft", false, false, true}, {modifier_key(), false}},
        {{"AltGraph", "AltRight"}, {modifier_key(), false}},
        {{"CapsLock", "CapsLock"}, {modifier_key(), false}},
        {{"Pause", "Pause"}, {modifier_key(), false}},
        {{"Cancel", "Pause", true}, {ctrl_break_key(), true}},
        {{"Pause", "Pause", true}, {ctrl_break_key(), true}},
        {{"F5", "F5"}, ignored},   // reload
        {{"F11", "F11"}, ignored}, // fullscreen
        {{"F12", "F12"}, ignored}, // developer tools
        {{"Tab", "Tab"}, ignored}, // to the page's controls
        {{"r", "KeyR", true}, ignored},
        {{"w", "KeyW", false, false, true}, ignored},
        {{"I", "KeyI", true}, ignored},
        {{"ArrowLeft", "ArrowLeft", false, true}, ignored},  // back
        {{"Unidentified", ""}, ignored},
        {{"F13", "F13"}, ignored},
        {{"F0", ""}, ignored},
        {{"", ""}, ignored},
    };
    for (const key_case& c : cases)
        EXPECT_EQ(action_for_dom_key(c.down), c.expected) << c.down.key << " / " << c.down.code;
}

TEST(WebPage, TheCanvasIsTheLetterboxOverAWholeNumberEnlargement) {
    struct layout_case {
        int width, height;
        canvas_layout expected;
    };
    const layout_case cases[] = {
        {1280, 720, {960, 800, 160, 0, 960, 720}},    // 3x across exactly; 4x down, smoothly to 720
        {1600, 1200, {1600, 1200, 0, 0, 1600, 1200}}, // 5x by 6x: no smoothing at all
        {800, 1000, {960, 600, 0, 200, 800, 600}},
        {320, 240, {320, 400, 0, 0, 320, 240}},
        {0, 0, {320, 200, 0, 0, 0, 0}},
    };
    for (const layout_case& c : cases) EXPECT_EQ(layout_for_view(c.width, c.height), c.expected) << c.width << "x" << c.height;
}

// Animation frames at 60 Hz, core frames at 70.086 Hz: each animation frame
// shows the latest core frame due by then, and a gap starts again from now.
TEST(WebPage, AnimationFramesShowTheLatestDueFrameAndAGapDoesNotCatchUp) {
    live::frame_pacer pacer = live::make_frame_pacer(counts_per_second_us, vga_frame_rate_hz);
    struct shown_frame {
        std::uint64_t at_us;
        int number;
    };
    std::vector<shown_frame> shown;
    std::uint64_t now_us = 16'000;
    int kept = -1, waits = 0;
    auto core_frame_time_us = [](int n) { return n * 1e6 / vga_frame_rate_hz; };
    for (int n = 0; n < 100; ++n) {
        const auto time_ns = static_cast<std::int64_t>(std::ceil(core_frame_time_us(n) * 1000));
        while (step_for_frame(pacer, time_ns, now_us) == frame_step::show_kept_then_wait) {
            shown.push_back({now_us, kept});
            now_us += ++waits == 30 ? 10'000'000 : 16'667;  // the 30th wait: the tab was hidden 10 s
        }
        kept = n;
    }
    const std::vector<int> first = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(shown[i].number, first[i]) << i;
    // Before the gap and after it, the frame shown is the one due: at most a period old.
    const auto age_us = [&](const shown_frame& f, std::uint64_t anchor_us, int anchor_frame) {
        return static_cast<double>(f.at_us - anchor_us) - (core_frame_time_us(f.number) - core_frame_time_us(anchor_frame));
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool after_gap = i >= 30;
        const double age = after_gap ? age_us(shown[i], shown[30].at_us, shown[30].number) : age_us(shown[i], 16'000, 0);
        EXPECT_GE(age, 0) << i;
        EXPECT_LT(age, 1e6 / vga_frame_rate_hz) << i;
    }
    // The first frame after the gap is the next one: no burst of frames to catch up.
    EXPECT_EQ(shown[30].number, shown[29].number + 1);
}

// A browser that paints no animation frames (a headless screenshot on a
// virtual time budget) wakes the loop by the timer alone: the frame shown is
// still the one due by then, so after 5 s the picture is the field of 5 s.
TEST(WebPage, WithoutAnimationFramesTheTimerKeepsThePageInTime) {
    live::frame_pacer pacer = live::make_frame_pacer(counts_per_second_us, vga_frame_rate_hz);
    ASSERT_GT(wake_timer_for(true), 0u) << "a shown page sets a timer";
    const std::uint64_t start_us = 40'000, end_us = start_us + 5'000'000;
    std::uint64_t now_us = start_us;
    int kept = -1, shown_at_end = -1;
    double worst_age_us = 0;
    for (int n = 0; shown_at_end < 0; ++n) {
        const auto time_ns = static_cast<std::int64_t>(std::ceil(n * 1e9 / vga_frame_rate_hz));
        while (shown_at_end < 0 && step_for_frame(pacer, time_ns, now_us) == frame_step::show_kept_then_wait) {
            const double kept_due_us = start_us + kept * 1e6 / vga_frame_rate_hz;
            worst_age_us = std::max(worst_age_us, static_cast<double>(now_us) - kept_due_us);
            if (now_us >= end_us) shown_at_end = kept;
            now_us = page_clock_after_wait(now_us, (now_us + wake_timer_for(true) * 1000) / 1000.0);
        }
        kept = n;
    }
    EXPECT_LT(worst_age_us, 1e6 / vga_frame_rate_hz);
    EXPECT_EQ(shown_at_end, static_cast<int>(5 * vga_frame_rate_hz));
    EXPECT_EQ(wake_timer_for(false), 0u) << "a hidden tab waits for animation frames alone";
}

TEST(WebPage, ThePageClockNeverGoesBack) {
    struct clock_case {
        std::uint64_t before_us;
        double reading_ms;
        std::uint64_t expected_us;
    };
    const clock_case cases[] = {
        {0, 16.5, 16'500},
        {100'000, 116.25, 116'250},
        {100'300, 100.2, 100'300},  // an animation frame's time, just before the timer's reading
        {5'000, std::nan(""), 5'000},
    };
    for (const clock_case& c : cases)
        EXPECT_EQ(page_clock_after_wait(c.before_us, c.reading_ms), c.expected_us) << c.before_us << " " << c.reading_ms;
}

TEST(WebPage, TheClosingLinesAsPageTextInTheirColours) {
    display screen;
    const auto put = [&screen](int row, int column, const std::string& text, int colour) {
        for (std::size_t i = 0; i < text.size(); ++i)
            screen.cells[static_cast<std::size_t>(row * text_columns + column) + i] =
                text_cell{static_cast<std::uint8_t>(text[i]), static_cast<std::uint8_t>(colour)};
    };
    put(0, 0, "Loader <by> ", 5);
    put(0, 12, "A&B", 15);
    put(0, 15, "x", 8);
    put(1, 0, "Bye", 7);
    screen.cursor_row = 3;
    EXPECT_EQ(text_screen_html(screen),
              "<span style=\"color:#AA00AA\">Loader &lt;by&gt; </span><span style=\"color:#FFFFFF\">A&amp;B</span>"
              "<span style=\"color:#555555\">x</span>\n"
              "<span style=\"color:#AAAAAA\">Bye</span>\n");
    EXPECT_EQ(text_colour_css(5), "#AA00AA");
    EXPECT_EQ(text_colour_css(7), "#AAAAAA");
    EXPECT_EQ(text_colour_css(8), "#555555");
    EXPECT_EQ(text_colour_css(15), "#FFFFFF");
}

}  // namespace
}  // namespace loader::web
