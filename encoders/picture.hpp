#pragma once
// A frame as the eye sees it: palette indices and the 8-bit colours they show.
// The graphics screen is 320x200 indices; the text screen is drawn as 640x400
// (80x25 cells of 8x16, the 8x8 glyphs doubled vertically) in the 16 text colours.
#include <array>
#include <cstdint>
#include <vector>

#include "colour.hpp"
#include "display.hpp"

namespace loader::encoders {

inline constexpr int text_cell_width = 8;
inline constexpr int text_cell_height = 16;
inline constexpr int text_picture_width = text_columns * text_cell_width;   // 640
inline constexpr int text_picture_height = text_rows * text_cell_height;    // 400
inline constexpr int text_colour_count = 16;

using colour_rgb8 = std::uint32_t;  // 0xRRGGBB

struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;      // row by row
    std::array<colour_rgb8, 256> colours{}; // what each index shows
    int colour_count = 256;                 // entries in use: 256, or 16 on the text screen

    colour_rgb8 colour_at(int x, int y) const { return colours[indices[static_cast<std::size_t>(y * width + x)]]; }
};

picture picture_of(const display& screen);
// The same into a picture kept from frame to frame, so its memory is reused.
void picture_into(const display& screen, picture& into);
void draw_text_screen(const display& screen, picture& into);
// Whether the text screen shows nothing but black (every cell's glyph empty):
// a program's screen before it draws, which a window fills black for less.
bool text_screen_is_blank(const display& screen);

struct rectangle {
    int left = 0, top = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const rectangle&) const = default;
};

// Whether two pictures of one size show the same colours everywhere.
bool same_colours(const picture& a, const picture& b);

// The smallest rectangle holding every pixel whose colour differs (pictures of one size).
// changed_flags, when given, gets one byte a pixel: 1 where the colour differs.
rectangle changed_rectangle(const picture& before, const picture& after,
                            std::vector<std::uint8_t>* changed_flags = nullptr);

// 4:3 output at scale N: 320N x 240N whatever the source size.
struct output_size {
    int width = 0, height = 0;
};
output_size output_size_at_scale(int scale);

// Nearest sampling by pixel centres: the source position each target position shows.
std::vector<int> nearest_source_positions(int source_length, int target_length);

struct scale_maps {
    std::vector<int> source_x;  // one per output column
    std::vector<int> source_y;  // one per output row
};
scale_maps maps_for(int source_width, int source_height, output_size out);

// The output pixels showing any source pixel of the source rectangle.
rectangle output_rectangle(const rectangle& source, const scale_maps& maps);

// Whether two pictures of any sizes show the same colours once scaled by their maps.
bool same_colours_scaled(const picture& a, const scale_maps& a_maps, const picture& b, const scale_maps& b_maps);

// The whole picture scaled to the output size by the maps.
std::vector<std::uint8_t> scale_indices(const picture& p, const scale_maps& maps);

}  // namespace loader::encoders
