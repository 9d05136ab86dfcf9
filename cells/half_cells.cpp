#include "half_cells.hpp"

#include <algorithm>

#include "colour.hpp"

namespace loader::cells {

namespace {

// Source pixels [from, to) under each of count output pixels; at least one each.
void spans(int source, int count, std::vector<int>& from, std::vector<int>& to) {
    from.resize(count);
    to.resize(count);
    for (int i = 0; i < count; ++i) {
        from[i] = i * source / count;
        to[i] = std::max((i + 1) * source / count, from[i] + 1);
    }
}

}  // namespace

half_spans spans_for(int columns, int half_rows) {
    half_spans s;
    spans(screen_width, std::max(columns, 0), s.x_from, s.x_to);
    spans(screen_height, std::max(half_rows, 0), s.y_from, s.y_to);
    return s;
}

std::array<std::uint32_t, 256> palette_rgb(const display& screen) {
    std::array<std::uint32_t, 256> rgb{};
    for (int i = 0; i < 256; ++i) rgb[i] = rgb8_of(screen.palette[i]);
    return rgb;
}

void average_half_row(const display& screen, const std::array<std::uint32_t, 256>& rgb, const half_spans& spans,
                      int half_row, std::uint32_t* averages) {
    const int columns = static_cast<int>(spans.x_from.size());
    thread_local std::vector<std::uint32_t> sums;  // r, g, b, count per column
    sums.assign(static_cast<std::size_t>(columns) * 4, 0);
    for (int y = spans.y_from[half_row]; y < spans.y_to[half_row]; ++y) {
        const std::uint8_t* line = screen.pixels.data() + y * screen_width;
        for (int column = 0; column < columns; ++column) {
            std::uint32_t* sum = &sums[column * 4];
            for (int x = spans.x_from[column]; x < spans.x_to[column]; ++x) {
                const std::uint32_t c = rgb[line[x]];
                sum[0] += c >> 16 & 0xFF;
                sum[1] += c >> 8 & 0xFF;
                sum[2] += c & 0xFF;
                ++sum[3];
            }
        }
    }
    for (int column = 0; column < columns; ++column) {
        const std::uint32_t* sum = &sums[column * 4];
        const std::uint32_t n = std::max<std::uint32_t>(sum[3], 1);
        averages[column] = (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
    }
}

int threshold_64(int x, int y) {
    x &= 7;
    y &= 7;
    const int xy = x ^ y;
    int v = 0;
    for (int bit = 0; bit < 3; ++bit) v = v << 2 | ((xy >> bit) & 1) << 1 | ((y >> bit) & 1);
    return v;
}

}  // namespace loader::cells
