#pragma once
// The pace of both loaders in virtual time, measured by running the core's
// own operations. bench/loader_pace prints them as docs/figures.md's table and
// tests/pace_test.cpp holds them to the values stated there.
#include "efhc.hpp"
#include "efhc2.hpp"
#include "ticker.hpp"

namespace loader::pace {

// A ticker step that flies in character 1 of a line at pen 1 (311 passes).
double first_character_s(const ticker_settings& settings);
// The band wipe of a line change, less its pause and fly-in.
double band_wipe_s(const ticker_settings& settings);
// EFHC's 40-character line 2, first to last character, glow steps included.
double full_line_s();
// The shortest and longest pause_seconds(1): from just before a tick, and from a tick.
double shortest_pause_s();
double longest_pause_s();
// From the first flash fill to the text screen.
double closing_flash_s();
// The first virtual second at which the logo's mean level stands 3 above the field's.
double logo_visible_s();
// A letter falling onto a column of the given height, the wipe included when it is full.
double fall_s(int height);

}  // namespace loader::pace
