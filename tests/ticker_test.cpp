#include <gtest/gtest.h>

#include "efhc.hpp"
#include "efhc2.hpp"
#include "font_8x8.hpp"
#include "keyboard.hpp"
#include "services.hpp"
#include "test_support.hpp"
#include "ticker.hpp"

namespace loader {
namespace {

using testing::at;

// A ticker on a small fixture script, its first line read, on a fresh graphics screen.
struct ticker_fixture {
    machine m = testing::graphics_machine();
    script s;
    ticker_state t;

    ticker_fixture(std::vector<std::string> lines, const ticker_settings& settings = efhc_ticker, int position = 0,
                   int pen = 1)
        : s{lines, lines.back()} {
        t = make_ticker(settings, s, position, pen);
        t.line = next_script_line(t.reader);
    }

    ticker_step_result last_result{};

    // The number of slide passes the step made.
    std::int64_t step() {
        const std::int64_t before = m.counts.block_puts;
        last_result = ticker_step(m, t);
        const std::int64_t puts = m.counts.block_puts - before;
        return puts == 0 ? -1 : (puts - 1) / 2;  // -1: nothing flew in
    }
};

// Does the band show character c with its left edge at x (glyph rows on y 191..198)?
bool shows(const machine& m, char c, int x, int colour) {
    const auto& rows = glyph_rows(static_cast<unsigned char>(c));
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
            if (at(m, x + dx, 191 + dy) != ((rows[dy] & (0x80 >> dx)) ? colour : 0)) return false;
    return at(m, x, 190) == 0;
}

TEST(Ticker, AFortyCharacterLineFillsTheRowAndTheLastCharacterDoesNotSlide) {
    const std::string line = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    ASSERT_EQ(line.size(), 40u);
    ticker_fixture f({line, "next"});
    for (int k = 1; k <= 40; ++k) {
        const std::int64_t passes = f.step();
        EXPECT_EQ(passes, k == 40 ? 0 : 312 - (1 + 8 * (k - 1))) << "character " << k;
    }
    for (int k = 1; k <= 40; ++k) EXPECT_TRUE(shows(f.m, line[k - 1], 8 * (k - 1), 15)) << "character " << k;
    EXPECT_EQ(f.t.pen, 321);
    // The rest of the screen is untouched.
    EXPECT_EQ(testing::lit_count_outside(f.m, 191, 198), 0);
}

TEST(Ticker, FlyInLengthsAndLandingPlaces) {
    struct place_case {
        int pen;
        std::int64_t passes;
        int landing_x;
    };
    const place_case cases[] = {{1, 311, 0}, {9, 303, 8}, {305, 7, 304}, {311, 1, 310}, {313, 0, 312}};
    for (const place_case& c : cases) {
        ticker_fixture f({"Q", "end"}, efhc_ticker, 0, c.pen);
        EXPECT_EQ(f.step(), c.passes) << "pen " << c.pen;
        EXPECT_TRUE(shows(f.m, 'Q', c.landing_x, 15)) << "pen " << c.pen;
        EXPECT_EQ(f.t.pen, c.pen + 8);
    }
}

TEST(Ticker, SpacesMoveThePenOnlyAndSaySo) {
    struct space_case {
        const char* name;
        ticker_settings settings;
    };
    const space_case cases[] = {{"EFHC", efhc_ticker}, {"EFHC2", efhc2_ticker}};
    for (const space_case& c : cases) {
        SCOPED_TRACE(c.name);
        ticker_fixture f({"A  B", "end"}, c.settings);
        const int colour = c.settings.text_colour.value_or(15);
        f.step();
        EXPECT_EQ(f.last_result, ticker_step_result::character_shown);
        const auto screen_after_a = f.m.screen.pixels;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(f.step(), -1);
            EXPECT_EQ(f.last_result, ticker_step_result::skipped_space);
            EXPECT_EQ(f.m.screen.pixels, screen_after_a);
        }
        EXPECT_EQ(f.t.pen, 25);
        f.step();
        EXPECT_EQ(f.last_result, ticker_step_result::character_shown);
        EXPECT_TRUE(shows(f.m, 'A', 0, colour));
        EXPECT_TRUE(shows(f.m, 'B', 24, colour));
    }
}

TEST(Ticker, LineChangePausesWithTheFullLineThenWipesAndStartsAtTheLeft) {
    ticker_fixture f({"Hi", " x", "end"});
    f.step();
    f.step();
    const auto full_line = f.m.screen.pixels;
    const std::int64_t before_ns = f.m.clock.now_ns;
    // The next line starts with a space: it is flown in anyway, as a blank block.
    EXPECT_EQ(f.step(), 311);
    EXPECT_GE(f.m.clock.now_ns - before_ns, 930'000'000);
    EXPECT_EQ(f.t.line, " x");
    EXPECT_EQ(f.t.pen, 9);
    EXPECT_EQ(testing::count_pixels(f.m, 0), screen_pixels);  // wiped, and the blank block shows nothing
    EXPECT_NE(full_line, f.m.screen.pixels);
    f.step();
    EXPECT_TRUE(shows(f.m, 'x', 8, 15));
}

TEST(Ticker, AKeyDuringThePauseEndsItEarlyAndStaysPending) {
    ticker_fixture f({"A", "B"});
    f.step();
    schedule_key(f.m, {f.m.clock.now_ns + 200'000'000, character_key('z')});
    const std::int64_t before_ns = f.m.clock.now_ns;
    f.step();
    EXPECT_LT(f.m.clock.now_ns - before_ns, 900'000'000);
    EXPECT_EQ(poll_key(f.m), "z");
    EXPECT_TRUE(shows(f.m, 'B', 0, 15));
}

TEST(Ticker, AnEmptyLineSlidesABlankBlockAndTheNextStepChangesLineAgain) {
    ticker_fixture f({"A", "", "C"});
    f.step();
    EXPECT_EQ(f.step(), 311);  // the empty line
    EXPECT_EQ(f.t.pen, 9);
    EXPECT_EQ(testing::count_pixels(f.m, 0), screen_pixels);
    const std::int64_t before_ns = f.m.clock.now_ns;
    EXPECT_EQ(f.step(), 311);  // a second pause and wipe, then C
    EXPECT_GE(f.m.clock.now_ns - before_ns, 930'000'000);
    EXPECT_TRUE(shows(f.m, 'C', 0, 15));
}

// What a page reads aloud: a whole line once its last character has landed,
// the spaces around it dropped; a line of spaces or nothing says nothing.
TEST(Ticker, ALineIsSaidWholeOnceItsLastCharacterHasLanded) {
    ticker_fixture f({" AB C  ", "", "   ", "D", "end"});
    struct after_step {
        std::int64_t lines_said;
        std::string said_line;
    };
    const after_step expected[] = {
        {0, ""}, {0, ""}, {0, ""}, {0, ""},  // a space, A, B, a space
        {1, "AB C"},                  // C lands: only spaces follow
        {1, "AB C"}, {1, "AB C"},     // the trailing spaces
        {1, "AB C"}, {1, "AB C"},     // the empty line; the blank one's first space
        {1, "AB C"}, {1, "AB C"},
        {2, "D"},
        {2, "D"}, {2, "D"}, {3, "end"},
    };
    for (const after_step& e : expected) {
        f.step();
        EXPECT_EQ(f.m.run.lines_said, e.lines_said) << "at line \"" << f.t.line << "\" position " << f.t.position;
        EXPECT_EQ(f.m.run.said_line, e.said_line);
    }
}

TEST(Ticker, AfterTheSentinelTheScriptStartsAgainAtLineOne) {
    ticker_fixture f({"1", "2", "3"});
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        f.step();
        shown.push_back(f.t.line);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "2", "3", "1", "2"}));
}

TEST(Ticker, Efhc2DrawsInMagentaAndWipesFasterThanEfhc) {
    std::int64_t change_ns[2];
    for (int i = 0; i < 2; ++i) {
        ticker_fixture f({"a", "b"}, i == 0 ? efhc_ticker : efhc2_ticker);
        f.step();
        // The line change starts on a tick, so both pauses are as long.
        advance_clock(f.m, tick_start_ns(tick_number_at(f.m.clock.now_ns) + 1) - f.m.clock.now_ns);
        const std::int64_t before_ns = f.m.clock.now_ns;
        const std::int64_t before_puts = f.m.counts.block_puts;
        f.step();
        change_ns[i] = f.m.clock.now_ns - before_ns;
        EXPECT_EQ(f.m.counts.block_puts - before_puts, 2 * 311 + 1);
        EXPECT_TRUE(shows(f.m, 'b', 0, i == 0 ? 15 : 5));
    }
    EXPECT_GT(change_ns[0], change_ns[1]);
}

TEST(Ticker, Efhc2FirstLineLandsNinePixelsLeftOfLaterPasses) {
    // EFHC2 starts at position 1, pen 0: its first visible character lands at x 55, not 64.
    machine m = testing::graphics_machine();
    ticker_state t = make_ticker(efhc2_ticker, efhc2_script(), 1, 0);
    t.line = next_script_line(t.reader);
    for (int i = 0; i < 8; ++i) ticker_step(m, t);  // characters 2..8 are spaces, 9 is 'E'
    EXPECT_TRUE(shows(m, 'E', 55, 5));
}

TEST(Ticker, ADescenderLandsOnRow198InsideTheBand) {
    ticker_fixture f({"g", "h"});
    f.step();
    int lit_on_198 = 0;
    for (int x = 0; x < 8; ++x) lit_on_198 += at(f.m, x, 198) != 0;
    EXPECT_GT(lit_on_198, 0);
    EXPECT_EQ(testing::lit_count_outside(f.m, 191, 198), 0);
}

}  // namespace
}  // namespace loader
