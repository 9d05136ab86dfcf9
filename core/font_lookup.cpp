#include "font_8x8.hpp"

namespace loader {

const std::array<std::uint8_t, 8>& glyph_rows(unsigned char c) {
    constexpr unsigned char first = 32;
    constexpr unsigned char last = 126;
    if (c < first || c > last) {
        return font_8x8_ascii[0];  // the space glyph
    }
    return font_8x8_ascii[c - first];
}

}  // namespace loader
