/*
 * Converts a display into palette indices plus 8-bit colours, then compares and scales such
 * pictures. Comparisons go by the colour shown rather than the index, with equal palettes as a
 * shortcut to comparing bytes. Text and graphics pictures differ in size, so scale_maps gives, for
 * each output column and row, the source position to read, and the scaled comparison, the output
 * rectangle and the scaled copy all work through these maps. The loops rely on indices holding
 * exactly width times height bytes.
 */
#include "picture.hpp"

#include <algorithm>
#include <cstring>

#include "vga_palette.hpp"
#include "font_8x8.hpp"

namespace loader::encoders {

// Sets every field, so the picture passed in may still hold a graphics frame.
void draw_text_screen(const display& screen, picture& into) {
    into.width = text_picture_width;
    into.height = text_picture_height;
    into.indices.assign(static_cast<std::size_t>(into.width * into.height), 0);
    // Clears the entries past the 16 text colours too: same_colours compares all 256, and
    // leftovers would cost it the fast path.
    into.colours.fill(0);
    for (int c = 0; c < text_colour_count; ++c) into.colours[c] = rgb8_of(text_colour_rgb(c));
    into.colour_count = text_colour_count;
    for (int row = 0; row < text_rows; ++row) {
        for (int column = 0; column < text_columns; ++column) {
            const text_cell& cell = screen.cells[row * text_columns + column];
            const auto& glyph = glyph_rows(cell.character);
            // The low four bits pick the glyph's colour. The higher bits are not used: pixels
            // outside the glyph get index 0.
            const auto colour = static_cast<std::uint8_t>(cell.attribute & 15);
            for (int y = 0; y < text_cell_height; ++y) {
                const std::uint8_t bits = glyph[y / 2];  // each glyph row shows twice
                // Start of this line of the cell: row 1, column 2, y 0 gives 16 * 640 + 16 =
                // 10256.
                std::uint8_t* out = &into.indices[static_cast<std::size_t>(
                    (row * text_cell_height + y) * into.width + column * text_cell_width)];
                // The top bit is the leftmost pixel, so 0xC0 colours x 0 and 1.
                for (int x = 0; x < text_cell_width; ++x) out[x] = (bits & (0x80 >> x)) ? colour : 0;
            }
        }
    }
}

// Goes by glyph shape alone: a visible character drawn in black still counts as not blank.
bool text_screen_is_blank(const display& screen) {
    for (const text_cell& cell : screen.cells)
        for (std::uint8_t bits : glyph_rows(cell.character))
            if (bits != 0) return false;
    return true;
}

void picture_into(const display& screen, picture& p) {
    if (screen.mode == video_mode::text) {
        draw_text_screen(screen, p);
        return;
    }
    p.width = screen_width;
    p.height = screen_height;
    // assign keeps the vector's memory when it is large enough, which is what makes reusing a
    // picture cheap.
    p.indices.assign(screen.pixels.begin(), screen.pixels.end());
    for (int i = 0; i < 256; ++i) p.colours[i] = rgb8_of(screen.palette[i]);
    p.colour_count = 256;
}

picture picture_of(const display& screen) {
    picture p;
    picture_into(screen, p);
    return p;
}

bool same_colours(const picture& a, const picture& b) {
    if (a.width != b.width || a.height != b.height) return false;
    const std::size_t count = a.indices.size();
    // Indices may differ and still show one colour (the default palette repeats black).
    const auto same_from = [&](std::size_t i, std::size_t end) {
        for (; i < end; ++i)
            if (a.colours[a.indices[i]] != b.colours[b.indices[i]]) return false;
        return true;
    };
    // Once any palette entry differs, equal indices prove nothing, so every pixel's colours are
    // compared.
    if (a.colours != b.colours) return same_from(0, count);
    // One palette: equal indices are equal colours, so equal stretches are skipped a block at a time.
    constexpr std::size_t block = 256;
    for (std::size_t i = 0; i < count; i += block) {
        const std::size_t end = std::min(count, i + block);
        // Differing bytes are not yet a difference: the block's colours decide. The min above
        // keeps a last, shorter block within the picture.
        if (std::memcmp(&a.indices[i], &b.indices[i], end - i) != 0 && !same_from(i, end)) return false;
    }
    return true;
}

// Both pictures must have the size of after, whose width is used to step through before as well.
rectangle changed_rectangle(const picture& before, const picture& after, std::vector<std::uint8_t>* changed_flags) {
    const int width = after.width, height = after.height;
    // Reset for the whole picture first, so rows skipped below read as unchanged.
    if (changed_flags) changed_flags->assign(after.indices.size(), 0);
    const bool same_palette = before.colours == after.colours;
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* a = &before.indices[static_cast<std::size_t>(y * width)];
        const std::uint8_t* b = &after.indices[static_cast<std::size_t>(y * width)];
        // With one palette a row that kept its indices kept its colours: skip it fast.
        if (same_palette && std::memcmp(a, b, static_cast<std::size_t>(width)) == 0) continue;
        bool row_changed = false;
        for (int x = 0; x < width; ++x) {
            if (before.colours[a[x]] == after.colours[b[x]]) continue;
            row_changed = true;
            left = std::min(left, x);
            right = std::max(right, x);
            if (changed_flags) (*changed_flags)[static_cast<std::size_t>(y * width + x)] = 1;
        }
        if (row_changed) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    // bottom stays -1 when no pixel differed, and the result is an empty rectangle.
    if (bottom < 0) return {};
    // right and bottom are inclusive, hence the + 1: columns 3 to 5 give a width of 3.
    return {left, top, right - left + 1, bottom - top + 1};
}

output_size output_size_at_scale(int scale) { return {screen_width * scale, 240 * scale}; }

// The centre of target t, (2t + 1) / 2, is scaled and rounded down in whole numbers. From 200 to
// 240 this starts 0, 1, 2, 2, 3, 4. Results do not decrease and stay below source_length;
// target_span needs the first, and row and column lookups the second.
std::vector<int> nearest_source_positions(int source_length, int target_length) {
    std::vector<int> positions(static_cast<std::size_t>(target_length));
    for (int t = 0; t < target_length; ++t)
        positions[static_cast<std::size_t>(t)] = static_cast<int>(
            (static_cast<std::int64_t>(2 * t + 1) * source_length) / (2 * static_cast<std::int64_t>(target_length)));
    return positions;
}

scale_maps maps_for(int source_width, int source_height, output_size out) {
    return {nearest_source_positions(source_width, out.width), nearest_source_positions(source_height, out.height)};
}

namespace {

// The first and last target positions whose source lies in [from, to]; maps are non-decreasing.
std::pair<int, int> target_span(const std::vector<int>& map, int from, int to) {
    // The pair is half open, first and one past the last. In 0, 1, 2, 2, 3, 4 source 2 gives {2,
    // 4}; a source position that is not shown gives two equal values.
    const auto first = std::lower_bound(map.begin(), map.end(), from);
    const auto past = std::upper_bound(map.begin(), map.end(), to);
    return {static_cast<int>(first - map.begin()), static_cast<int>(past - map.begin())};
}

}  // namespace

rectangle output_rectangle(const rectangle& source, const scale_maps& maps) {
    if (source.empty()) return {};
    const auto [x_first, x_past] = target_span(maps.source_x, source.left, source.left + source.width - 1);
    const auto [y_first, y_past] = target_span(maps.source_y, source.top, source.top + source.height - 1);
    // Shrinking can drop the whole source rectangle: from 640 to 320 columns the map starts 1, 3,
    // 5, so column 0 has no output.
    if (x_past <= x_first || y_past <= y_first) return {};
    return {x_first, y_first, x_past - x_first, y_past - y_first};
}

// Both maps must be made for the same output size, since the lengths of a_maps bound the reads
// from b_maps too.
bool same_colours_scaled(const picture& a, const scale_maps& a_maps, const picture& b, const scale_maps& b_maps) {
    for (std::size_t y = 0; y < a_maps.source_y.size(); ++y) {
        const std::uint8_t* a_row = &a.indices[static_cast<std::size_t>(a_maps.source_y[y] * a.width)];
        const std::uint8_t* b_row = &b.indices[static_cast<std::size_t>(b_maps.source_y[y] * b.width)];
        for (std::size_t x = 0; x < a_maps.source_x.size(); ++x)
            if (a.colours[a_row[a_maps.source_x[x]]] != b.colours[b_row[b_maps.source_x[x]]]) return false;
    }
    return true;
}

// Copies indices, not colours, so the result is still to be read through the picture's own
// palette.
std::vector<std::uint8_t> scale_indices(const picture& p, const scale_maps& maps) {
    const std::size_t out_width = maps.source_x.size();
    std::vector<std::uint8_t> out(out_width * maps.source_y.size());
    for (std::size_t y = 0; y < maps.source_y.size(); ++y) {
        const std::uint8_t* source_row = &p.indices[static_cast<std::size_t>(maps.source_y[y] * p.width)];
        for (std::size_t x = 0; x < out_width; ++x) out[y * out_width + x] = source_row[maps.source_x[x]];
    }
    return out;
}

}  // namespace loader::encoders
