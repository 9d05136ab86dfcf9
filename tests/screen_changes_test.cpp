#include <gtest/gtest.h>

#include "screen_changes.hpp"

namespace loader::sdl {
namespace {

struct ScreenChanges : ::testing::Test {
    display screen;
    screen_changes changes;
    std::vector<row_run> runs;

    ScreenChanges() { screen.mode = video_mode::graphics; }
    void put(int x, int y, std::uint8_t index) { screen.pixels[y * screen_width + x] = index; }
    std::vector<row_run> changed() {
        find_changed_rows(changes, screen, runs);
        return runs;
    }
};

const std::vector<row_run> every_row{{0, screen_height - 1}};

TEST_F(ScreenChanges, FirstScreenIsAllRowsThenAStillScreenIsNone) {
    EXPECT_EQ(changed(), every_row);
    EXPECT_EQ(changed(), std::vector<row_run>{});
    EXPECT_EQ(changed(), std::vector<row_run>{});
}

TEST_F(ScreenChanges, ChangedRowsAsRunsJoiningCloseOnes) {
    changed();
    put(5, 0, 1);      // the top row
    put(319, 10, 1);   // 10 and 12 join across one row left alone
    put(0, 12, 1);
    put(7, 40, 1);     // 40 and 43 stay apart: two rows between
    put(7, 43, 1);
    put(100, 199, 1);  // the bottom row
    EXPECT_EQ(changed(), (std::vector<row_run>{{0, 0}, {10, 12}, {40, 40}, {43, 43}, {199, 199}}));
    // Put back as it was: changed again, and then still.
    put(5, 0, 0);
    EXPECT_EQ(changed(), (std::vector<row_run>{{0, 0}}));
    EXPECT_EQ(changed(), std::vector<row_run>{});
}

TEST_F(ScreenChanges, NewPaletteModeOrForgettingGivesAllRows) {
    changed();
    screen.palette_generation++;
    EXPECT_EQ(changed(), every_row);
    forget_shown_screen(changes);
    EXPECT_EQ(changed(), every_row);
    screen.mode = video_mode::text;
    EXPECT_EQ(changed(), every_row);
    // Text after text: nothing to send while its cells stay, whatever its palette does.
    screen.palette_generation++;
    EXPECT_EQ(changed(), std::vector<row_run>{});
    screen.mode = video_mode::graphics;
    EXPECT_EQ(changed(), every_row);
}

// The closing lines are written a character at a time while frames go on:
// each new character is a changed text screen, drawn whole.
TEST_F(ScreenChanges, TextScreenWhoseCellsChangeGivesAllRows) {
    screen.mode = video_mode::text;
    EXPECT_EQ(changed(), every_row);
    screen.cells[0] = text_cell{'E', 5};
    EXPECT_EQ(changed(), every_row);
    EXPECT_EQ(changed(), std::vector<row_run>{});
    screen.cells[text_columns * text_rows - 1].attribute = 15;  // the last cell's colour alone
    EXPECT_EQ(changed(), every_row);
    EXPECT_EQ(changed(), std::vector<row_run>{});
}

}  // namespace
}  // namespace loader::sdl
