#pragma once
// The one conversion from the DAC's 6-bit levels to the 8-bit channels every
// front end shows. The VGA DAC's output voltage is proportional to the level,
// with 63 at full scale, so level v shows as v * 255 / 63, rounded to nearest.
#include <cstdint>

#include "display.hpp"

namespace loader {

constexpr std::uint8_t channel_8bit(std::uint8_t level_6bit) {
    return static_cast<std::uint8_t>(((level_6bit & 63) * 255 + 31) / 63);
}

// 0xRRGGBB.
constexpr std::uint32_t rgb8_of(rgb6 c) {
    return static_cast<std::uint32_t>(channel_8bit(c.red)) << 16 | static_cast<std::uint32_t>(channel_8bit(c.green)) << 8 |
           channel_8bit(c.blue);
}

}  // namespace loader
