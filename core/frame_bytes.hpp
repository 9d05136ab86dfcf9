#pragma once
// The bytes of a frame, as the raw records, the hash log and the page's test
// hook all hold them: the content (the 64,000 indices row by row, or the
// 4,000 character and attribute bytes of the text screen) and the palette
// (256 entries of 6-bit red, green, blue, or the 16 text colours' 48 bytes).
#include <cstddef>
#include <cstdint>

#include "display.hpp"

namespace loader {

inline constexpr std::size_t most_frame_content_bytes = screen_pixels;
inline constexpr std::size_t most_frame_palette_bytes = 256 * 3;

// Each writes into room for the most bytes and returns how many it wrote.
std::size_t frame_content_bytes(const display& screen, std::uint8_t* into);
std::size_t frame_palette_bytes(const display& screen, std::uint8_t* into);

}  // namespace loader
