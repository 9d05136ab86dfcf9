#include <gtest/gtest.h>

#include <functional>

#include "pace_figures.hpp"

namespace loader::pace {
namespace {

// docs/figures.md's pace table, each row as stated there and to the precision it is printed with:
// a change to the cost table that moves the pace must change that table too.
TEST(Pace, TheFiguresTableStillHolds) {
    struct pace_row {
        const char* what;
        std::function<double()> measure;
        double stated_s;
        double within_s;
    };
    const pace_row rows[] = {
        {"EFHC first character", [] { return first_character_s(efhc_ticker); }, 0.281, 0.0005},
        {"EFHC2 first character", [] { return first_character_s(efhc2_ticker); }, 0.281, 0.0005},
        {"EFHC 40-character line", full_line_s, 5.55, 0.005},
        {"shortest pause", shortest_pause_s, 0.934, 0.0005},
        {"longest pause", longest_pause_s, 0.989, 0.0005},
        {"EFHC band wipe", [] { return band_wipe_s(efhc_ticker); }, 0.333, 0.0005},
        {"EFHC2 band wipe", [] { return band_wipe_s(efhc2_ticker); }, 0.081, 0.0005},
        {"closing flash", closing_flash_s, 0.810, 0.0005},
        {"logo plainly visible", logo_visible_s, 101, 0.5},
        {"a letter falls onto the floor", [] { return fall_s(0); }, 0.214, 0.0005},
        {"column wipe", [] { return fall_s(180) - fall_s(0); }, 0.675, 0.0005},
    };
    for (const pace_row& row : rows) EXPECT_NEAR(row.measure(), row.stated_s, row.within_s) << row.what;
}

}  // namespace
}  // namespace loader::pace
