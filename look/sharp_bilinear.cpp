#include "sharp_bilinear.hpp"

#include <algorithm>
#include <cstring>

namespace loader {

int sharp_prescale(int output_size, int source_size) {
    return std::max(1, (output_size + source_size - 1) / source_size);
}

scale_taps taps_for(int source_size, int output_size) {
    scale_taps taps;
    const auto n = static_cast<std::size_t>(std::max(output_size, 0));
    taps.first.resize(n);
    taps.second.resize(n);
    taps.weight.resize(n);
    const std::int64_t k = sharp_prescale(output_size, source_size);
    const std::int64_t last_texel = source_size * k - 1;
    const std::int64_t twice_out = 2 * static_cast<std::int64_t>(output_size);
    for (std::size_t i = 0; i < n; ++i) {
        // The output pixel's centre in prescaled texels, less half a texel, as a
        // fraction over 2 * output_size: exact, so every run gives the same taps.
        const std::int64_t numerator = (2 * static_cast<std::int64_t>(i) + 1) * source_size * k - output_size;
        std::int64_t texel = 0, weight = 0;
        if (numerator > 0) {
            texel = numerator / twice_out;
            weight = ((numerator % twice_out) * 256 + twice_out / 2) / twice_out;
        }
        if (texel >= last_texel) {
            texel = last_texel;
            weight = 0;
        }
        const std::int64_t first = texel / k, second = (texel + 1) / k;
        taps.first[i] = static_cast<std::uint16_t>(first);
        taps.second[i] = static_cast<std::uint16_t>(first == second || weight == 0 ? first : second);
        taps.weight[i] = static_cast<std::uint16_t>(first == second ? 0 : weight);
        if (taps.weight[i] == 256) {  // all of the second: no blend
            taps.first[i] = taps.second[i];
            taps.weight[i] = 0;
        }
    }
    return taps;
}

sharp_bilinear_scaler make_sharp_bilinear(int source_width, int source_height, int output_width, int output_height) {
    sharp_bilinear_scaler s;
    s.source_width = source_width;
    s.source_height = source_height;
    s.output_width = output_width;
    s.output_height = output_height;
    s.columns = taps_for(source_width, output_width);
    s.rows = taps_for(source_height, output_height);
    for (auto& row : s.scaled_rows) row.resize(static_cast<std::size_t>(std::max(output_width, 0)));
    return s;
}

namespace {

const std::uint32_t* scaled_row(sharp_bilinear_scaler& s, const std::uint32_t* source, int source_row) {
    const int slot = source_row & 1;
    std::vector<std::uint32_t>& row = s.scaled_rows[slot];
    if (s.scaled_row_source[slot] == source_row) return row.data();
    const std::uint32_t* in = source + static_cast<std::ptrdiff_t>(source_row) * s.source_width;
    const scale_taps& c = s.columns;
    for (int x = 0; x < s.output_width; ++x) {
        const std::uint32_t a = in[c.first[x]];
        row[x] = c.weight[x] == 0 ? a : blend_lanes(a, in[c.second[x]], c.weight[x]);
    }
    s.scaled_row_source[slot] = source_row;
    return row.data();
}

}  // namespace

void scale_rows(sharp_bilinear_scaler& s, const std::uint32_t* source, std::uint32_t* output,
                std::ptrdiff_t output_pitch_pixels, int first_row, int last_row) {
    s.scaled_row_source[0] = s.scaled_row_source[1] = -1;  // the source may have changed
    const auto width_bytes = static_cast<std::size_t>(s.output_width) * sizeof(std::uint32_t);
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, s.output_height - 1);
    for (int y = first_row; y <= last_row; ++y) {
        std::uint32_t* out = output + static_cast<std::ptrdiff_t>(y) * output_pitch_pixels;
        const std::uint32_t* a = scaled_row(s, source, s.rows.first[y]);
        const std::uint32_t weight = s.rows.weight[y];
        if (weight == 0) {
            std::memcpy(out, a, width_bytes);
            continue;
        }
        const std::uint32_t* b = scaled_row(s, source, s.rows.second[y]);
        for (int x = 0; x < s.output_width; ++x) out[x] = blend_lanes(a[x], b[x], weight);
    }
}

std::pair<int, int> output_rows_showing(const sharp_bilinear_scaler& s, int top, int bottom) {
    int first = -1, last = -1;
    for (int y = 0; y < s.output_height; ++y) {
        const bool shows = (s.rows.first[y] >= top && s.rows.first[y] <= bottom) ||
                           (s.rows.weight[y] != 0 && s.rows.second[y] >= top && s.rows.second[y] <= bottom);
        if (!shows) continue;
        if (first < 0) first = y;
        last = y;
    }
    return first < 0 ? std::pair{1, 0} : std::pair{first, last};
}

}  // namespace loader
