#pragma once
// A frame as an indexed PNG: graphics frames 320x200 with the 256-entry
// palette, text frames 640x400 with the 16 text colours. A pHYs chunk gives
// pixels 5 wide to 6 high (unit unknown), so a viewer that honours it shows 4:3.
#include <string>

#include "byte_sink.hpp"
#include "picture.hpp"

namespace loader::encoders {

// Pixels per unit of the pHYs chunk: 6 across for 5 down makes pixels 5 wide to 6 high.
inline constexpr unsigned png_pixels_per_unit_x = 6;
inline constexpr unsigned png_pixels_per_unit_y = 5;

// On failure error is one line naming the sink.
bool write_indexed_png(byte_sink& sink, const picture& p, std::string& error);

}  // namespace loader::encoders
