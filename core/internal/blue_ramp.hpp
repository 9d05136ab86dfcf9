#pragma once
// The blue ramp both loaders paint with, and the closing sequence both end with.
#include "machine.hpp"

namespace loader {

inline constexpr int ramp_first = 39;
inline constexpr int ramp_last = 60;

// Blue levels of entries 39..60; red and green stay 0.
inline constexpr int ramp_blue[ramp_last - ramp_first + 1] = {22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42,
                                                              44, 46, 48, 50, 51, 52, 54, 56, 58, 60, 63};

void load_blue_ramp(machine& m);

// Flash up and down the ramp, print the credit lines on the text screen, end.
void closing_sequence(machine& m);

}  // namespace loader
