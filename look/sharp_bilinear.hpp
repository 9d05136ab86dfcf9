#pragma once
// "Sharp bilinear" on the CPU: the picture enlarged by a whole number with
// nearest sampling, then smoothly to the output size, in one pass. Rows and
// columns stay even at any size and edges stay crisp; only the output pixels
// that straddle a source pixel boundary are blended. The same picture a GPU
// gives from a nearest-scaled render target sampled linearly.
//
// Pixels are 32 bits of four 8-bit lanes, blended lane by lane, so any
// 8888 layout (0x00RRGGBB, BGRA...) goes through unchanged.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace loader {

// One axis: for each output position the two source positions it shows and
// the weight of the second, 0..256. Neighbours: second is first or first + 1.
struct scale_taps {
    std::vector<std::uint16_t> first;
    std::vector<std::uint16_t> second;
    std::vector<std::uint16_t> weight;
};

struct sharp_bilinear_scaler {
    int source_width = 0, source_height = 0;
    int output_width = 0, output_height = 0;
    scale_taps columns, rows;
    // Source rows scaled across, kept by the parity of their row number.
    std::vector<std::uint32_t> scaled_rows[2];
    int scaled_row_source[2] = {-1, -1};
};

// The whole-number enlargement that first reaches the output: ceil(output / source), at least 1.
int sharp_prescale(int output_size, int source_size);

scale_taps taps_for(int source_size, int output_size);
sharp_bilinear_scaler make_sharp_bilinear(int source_width, int source_height, int output_width, int output_height);

// Output rows first_row..last_row from the source picture (source_width pixels a row).
void scale_rows(sharp_bilinear_scaler& s, const std::uint32_t* source, std::uint32_t* output,
                std::ptrdiff_t output_pitch_pixels, int first_row, int last_row);

inline void scale_picture(sharp_bilinear_scaler& s, const std::uint32_t* source, std::uint32_t* output,
                          std::ptrdiff_t output_pitch_pixels) {
    scale_rows(s, source, output, output_pitch_pixels, 0, s.output_height - 1);
}

// The output rows that show any of source rows top..bottom: {first, last}, or {1, 0} for none.
std::pair<int, int> output_rows_showing(const sharp_bilinear_scaler& s, int top, int bottom);

// a and b mixed lane by lane, weight_b of 256 parts b.
inline std::uint32_t blend_lanes(std::uint32_t a, std::uint32_t b, std::uint32_t weight_b) {
    const std::uint32_t weight_a = 256 - weight_b;
    const std::uint32_t even = ((a & 0x00FF00FFu) * weight_a + (b & 0x00FF00FFu) * weight_b + 0x00800080u) >> 8;
    const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * weight_a + ((b >> 8) & 0x00FF00FFu) * weight_b + 0x00800080u) >> 8;
    return (even & 0x00FF00FFu) | ((odd & 0x00FF00FFu) << 8);
}

}  // namespace loader
