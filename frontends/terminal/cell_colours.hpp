#pragma once
// The colour a half block shows where the terminal has only 256 or 16
// colours: a colour close to one the palette has is drawn flat in it;
// otherwise ordered dithering between the two palette colours around the
// average, with a threshold fixed by the half's place on the screen, so a
// half whose average does not change never changes, and a region's mean
// stays near the average's mean (the word rising out of the field shows as
// early as in 24-bit). Colours stay on their own side: a blue that is not
// grey never becomes grey, and a grey is dithered over the grey ramp.
#include <cstdint>

namespace loader::terminal {

// 16..255 for 0xRRGGBB at half (x, y): the cube per channel, or the grey ramp
// and the cube's greys where red, green and blue are equal.
std::uint8_t dithered_256_colour(std::uint32_t rgb, int x, int y);

// 0..15 (SGR 30-37, then 90-97) for 0xRRGGBB at half (x, y): the pair of the
// console's colours whose mix comes nearest, with the least spread.
std::uint8_t dithered_16_colour(std::uint32_t rgb, int x, int y);

// 0xRRGGBB of an xterm colour 16..255, and of a Linux console colour 0..15.
std::uint32_t rgb_of_256(std::uint8_t index);
std::uint32_t rgb_of_16(std::uint8_t index);

}  // namespace loader::terminal
