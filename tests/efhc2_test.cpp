#include <gtest/gtest.h>

#include <random>

#include "blue_ramp.hpp"
#include "efhc2.hpp"
#include "font_8x8.hpp"
#include "keyboard.hpp"
#include "services.hpp"
#include "test_support.hpp"

namespace loader {
namespace {

using testing::at;

// EFHC2 after start-up, with the letter c captured in the given colour.
struct letter_fixture {
    machine m = testing::machine_with(3);
    efhc2_state s;

    letter_fixture() { efhc2_start_up(m, s); }

    void capture(char c, int colour) {
        set_text_colour(m, colour);
        render_and_capture(m, s.ticker, std::string(1, c));
    }
};

// Does the letter c show in colour with its glyph rows starting at (x, y)?
bool letter_at(const machine& m, char c, int x, int y, int colour) {
    const auto& rows = glyph_rows(static_cast<unsigned char>(c));
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
            if (at(m, x + dx, y + dy) != ((rows[dy] & (0x80 >> dx)) ? colour : 0)) return false;
    return true;
}

TEST(Efhc2, StartUpLeavesOnlyTheFloorLine) {
    letter_fixture f;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) ASSERT_EQ(at(f.m, x, y), y == 180 ? 8 : 0) << x << "," << y;
    EXPECT_EQ(f.s.ticker.position, 1);
    EXPECT_EQ(f.s.ticker.pen, 0);
    EXPECT_EQ(f.s.ticker.line, efhc2_script().lines[0]);
    for (int h : f.s.heights) EXPECT_EQ(h, 0);
}

TEST(Efhc2, LettersStackTenPixelsApartInTheirColumn) {
    letter_fixture f;
    const int column = 7;
    for (int n = 0; n < 18; ++n) {
        f.capture('M', 39 + n);
        const std::int64_t before = f.m.counts.block_puts;
        fall_into_column(f.m, f.s, column);
        EXPECT_EQ(f.m.counts.block_puts - before, 2 * (171 - 10 * n) + 1) << "letter " << n;
        EXPECT_EQ(f.s.heights[column], 10 * (n + 1));
        EXPECT_TRUE(letter_at(f.m, 'M', 70, 172 - 10 * n, 39 + n)) << "letter " << n;
        EXPECT_EQ(at(f.m, 70, 171 - 10 * n), 0);  // the blank block row
    }
    EXPECT_TRUE(letter_at(f.m, 'M', 70, 2, 56));  // the top of a full column
    for (int x = 0; x < screen_width; ++x) EXPECT_EQ(at(f.m, x, 180), 8) << x;
}

TEST(Efhc2, AFullColumnIsWipedBeforeTheNextLetterFalls) {
    letter_fixture f;
    // Fill column 31 and its neighbour 30, then choose 31 again.
    for (int column : {30, 31})
        for (int n = 0; n < 18; ++n) {
            f.capture('W', 59);
            fall_into_column(f.m, f.s, column);
        }
    const auto before = f.m.screen.pixels;
    f.capture('o', 40);
    fall_into_column(f.m, f.s, 31);
    EXPECT_EQ(f.s.heights[31], 10);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool wiped = x >= 310 && x <= 318 && y <= 179;
            const bool new_letter = x >= 310 && x <= 317 && y >= 171 && y <= 179;
            if (!wiped) {
                ASSERT_EQ(at(f.m, x, y), before[y * screen_width + x]) << x << "," << y;
            } else if (!new_letter) {
                ASSERT_EQ(at(f.m, x, y), 0) << x << "," << y;
            }
        }
    EXPECT_TRUE(letter_at(f.m, 'o', 310, 172, 40));
    for (int y = 0; y < screen_height; ++y) {
        if (y != floor_y) {
            EXPECT_EQ(at(f.m, 319, y), 0) << y;
        }
    }
    for (int y = 181; y <= 190; ++y)
        for (int x = 0; x < screen_width; ++x) ASSERT_EQ(at(f.m, x, y), 0);
}

TEST(Efhc2, AColumnAt170TakesOneMorePassAndIsFull) {
    letter_fixture f;
    f.s.heights[0] = 170;
    f.capture('A', 45);
    const std::int64_t before = f.m.counts.block_puts;
    fall_into_column(f.m, f.s, 0);
    EXPECT_EQ(f.m.counts.block_puts - before, 3);
    EXPECT_TRUE(letter_at(f.m, 'A', 0, 2, 45));
    EXPECT_EQ(f.s.heights[0], 180);
}

TEST(Efhc2, ColourThenColumnFromTheTwoRandomDraws) {
    letter_fixture f;
    f.s.ticker.line = std::string(1, 'Z');
    f.s.ticker.position = 1;
    // Seeded from the clock: the time of day at start plus the hundredths since.
    std::mt19937_64 same(static_cast<std::uint64_t>(3 + f.m.clock.now_ns / 10'000'000));
    seed_random_from_clock(f.m);
    for (int letter = 0; letter < 40; ++letter) {
        const int colour = 39 + static_cast<int>(static_cast<double>(same() >> 11) * 0x1.0p-53 * 21);
        const int column = static_cast<int>(static_cast<double>(same() >> 11) * 0x1.0p-53 * 32);
        const int height = f.s.heights[column] == 180 ? 0 : f.s.heights[column];
        efhc2_drop_letter(f.m, f.s);
        ASSERT_GE(colour, 39);
        ASSERT_LE(colour, 59);
        EXPECT_TRUE(letter_at(f.m, 'Z', 10 * column, 172 - height, colour)) << "letter " << letter;
    }
}

TEST(Efhc2, SpacesDropNothingAndAnEmptyLineDropsAnInvisibleLetter) {
    letter_fixture f;
    script fixture{{"A  B", "", "end"}, "end"};
    f.s.ticker = make_ticker(efhc2_ticker, fixture, 1, 0);
    f.s.ticker.line = next_script_line(f.s.ticker.reader);
    auto letters = [&] {
        int n = 0;
        for (int h : f.s.heights) n += h / 10;
        return n;
    };
    efhc2_drop_letter(f.m, f.s);  // A
    ticker_step(f.m, f.s.ticker);
    efhc2_drop_letter(f.m, f.s);  // two spaces skipped, then B
    EXPECT_EQ(letters(), 2);
    EXPECT_EQ(f.s.ticker.position, 4);
    ticker_step(f.m, f.s.ticker);  // line change to the empty line
    EXPECT_EQ(f.s.ticker.line, "");
    const auto before = f.m.screen.pixels;
    efhc2_drop_letter(f.m, f.s);
    EXPECT_EQ(letters(), 3);
    EXPECT_EQ(f.m.screen.pixels, before);
}

TEST(Efhc2, AKeyPendingAtTheLoopFliesInAndDropsCharacterNineThenEnds) {
    machine m = testing::machine_with(9, {{0, character_key('x')}});
    EXPECT_EQ(run_program(m, run_efhc2), run_result::ended);
    // Character 9 slides from x 311 down to the pen at 56 (256 passes), then falls the whole way (171).
    EXPECT_EQ(m.counts.block_puts, (2 * 256 + 1) + (2 * 171 + 1));
    EXPECT_EQ(m.screen.mode, video_mode::text);
}

}  // namespace
}  // namespace loader
