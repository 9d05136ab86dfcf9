#pragma once
// The CRT look: the screen as a VGA monitor drew it, 400 scan lines (the
// 320x200 screen's rows each twice, the 640x400 text screen's once), each a
// beam of light that widens with its brightness, behind an aperture grille.
// In linear light, brightness kept to the plain look's. No curvature, noise
// or flicker. docs/crt.md gives the formulas and the reasons for each constant.
//
// Pixels are 32 bits of four 8-bit lanes like the sharp scaler's; the red
// lane's place says which lanes the grille's red and blue stripes pass. The
// fourth lane is the source's, untouched.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "sharp_bilinear.hpp"

namespace loader {

inline constexpr int crt_scan_lines = 400;
// Fewer display rows than this a scan line and the lines beat with the pixel grid: the plain look instead.
inline constexpr double crt_least_rows_per_line = 2.5;
// The beam's standard deviation in scan-line pitches: crt_beam_dark for black, growing by
// crt_beam_bloom at full brightness.
inline constexpr double crt_beam_dark = 0.20;
inline constexpr double crt_beam_bloom = 0.14;
// The grille: stripes red, green, blue, one display column each; a stripe passes this much
// of the other two colours.
inline constexpr int crt_mask_period = 3;
inline constexpr double crt_mask_other = 0.75;
// Linear light in the tables: 1.0 is this many steps.
inline constexpr int crt_light_one = 4096;

// Whether a picture crt_scan_lines high can be drawn in output_height display rows.
bool crt_fits(int output_height);

// sRGB's transfer function, both ways, on 0..1.
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);

// The light one scan line (or two showing the same source row) puts on a display row, for each
// 8-bit level, crt_light_one a unit.
using crt_light_table = std::array<std::uint16_t, 256>;

struct crt_row {
    // The two scan lines nearest the row's centre that exist, as source rows, and the tables of
    // their light here (indices into lights); a single line, or two of one source row, has source_b = -1.
    int source_a = -1, source_b = -1;
    std::uint32_t light_a = 0, light_b = 0;
};

struct crt_scaler {
    int source_width = 0, source_height = 0;
    int output_width = 0, output_height = 0;
    int red_lane = 2;  // 0x00RRGGBB
    scale_taps columns;
    std::vector<crt_row> rows;
    std::vector<crt_light_table> lights;  // one a distinct distance from the lines: rows repeat with the pitch
    // Light (crt_light_one a unit) to an 8-bit level, through the gain and the grille: a
    // stripe's own colour and the other two.
    std::vector<std::uint8_t> encode_own, encode_other;
    std::array<float, 256> decode{};
    std::vector<std::uint8_t> encode_12bit;  // 0..4095 linear to 8-bit, for blending across
    std::vector<std::uint32_t> scaled_rows[2];
    int scaled_row_source[2] = {-1, -1};
};

crt_scaler make_crt(int source_width, int source_height, int output_width, int output_height, int red_lane = 2);

// Output rows first_row..last_row from the source picture (source_width pixels a row).
void crt_rows(crt_scaler& s, const std::uint32_t* source, std::uint32_t* output, std::ptrdiff_t output_pitch_pixels,
              int first_row, int last_row);

inline void crt_picture(crt_scaler& s, const std::uint32_t* source, std::uint32_t* output,
                        std::ptrdiff_t output_pitch_pixels) {
    crt_rows(s, source, output, output_pitch_pixels, 0, s.output_height - 1);
}

// The output rows any of source rows top..bottom reach: {first, last}, or {1, 0} for none.
std::pair<int, int> crt_output_rows_showing(const crt_scaler& s, int top, int bottom);

}  // namespace loader

namespace loader {

// The look a person asked for: today's square pixels, or the CRT.
enum class screen_look { plain, crt };

// What a front end says, once, when the CRT look was asked for and falls back.
inline constexpr const char* crt_falls_back_note =
    "the picture's box is under 1000 pixels tall, too few for 400 scan lines; showing the plain look";

// "plain" or "crt"; false for anything else.
bool look_named(const char* name, screen_look& look);

// The look drawn in a box output_height rows tall: the CRT falls back to plain where its lines do not fit.
inline screen_look look_drawn(screen_look asked, int output_height) {
    return asked == screen_look::crt && !crt_fits(output_height) ? screen_look::plain : asked;
}

}  // namespace loader
