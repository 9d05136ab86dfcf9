#pragma once
// The VGA BIOS default 256-colour palette, which the graphics mode starts
// with, and the 16 colours of the text screen.
#include <array>

#include "display.hpp"

namespace loader {

const std::array<rgb6, 256>& vga_default_palette();
// The 16 colours of the text screen (the first 16 entries of the default palette).
rgb6 text_colour_rgb(int colour);

}  // namespace loader
