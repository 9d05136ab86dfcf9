#pragma once

#include <array>
#include <cstdint>

namespace loader {

// Glyphs for the printable ASCII characters 32..126.
extern const std::array<std::array<std::uint8_t, 8>, 95> font_8x8_ascii;

// The 8 rows of c's glyph; characters outside 32..126 show as a blank glyph.
const std::array<std::uint8_t, 8>& glyph_rows(unsigned char c);

}  // namespace loader
