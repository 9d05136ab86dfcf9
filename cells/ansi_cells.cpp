#include "ansi_cells.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "colour.hpp"
#include "half_cells.hpp"
#include "vga_palette.hpp"

namespace loader::cells {

namespace {

int channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

const std::array<std::uint32_t, 16>& text_colours() {
    static const std::array<std::uint32_t, 16> colours = [] {
        std::array<std::uint32_t, 16> c{};
        for (int i = 0; i < 16; ++i) c[i] = rgb8_of(text_colour_rgb(i));
        return c;
    }();
    return colours;
}

long long distance_squared(std::uint32_t a, std::uint32_t b) {
    long long sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const long long d = channel(a, shift) - channel(b, shift);
        sum += d * d;
    }
    return sum;
}

// a + (b - a) * quarters / 4, per channel.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, int quarters) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int v = channel(a, shift) + ((channel(b, shift) - channel(a, shift)) * quarters + (quarters > 0 ? 2 : -2)) / 4;
        out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

constexpr std::array<std::uint8_t, 5> by_quarters = {' ', cp437_light_shade, cp437_medium_shade, cp437_dark_shade,
                                                     cp437_full_block};

// Where a fill lies between two levels of a shade, as the dither's share of
// the upper. Within a seventh of the step above a level it is that level,
// flat: a few dots of the next shade on a field read as a screen door, where
// the level alone is off by a shade nobody sees (EFHC's field, a little above
// a half shade of blue on black, 85, is an even half shade). Above that the
// share rises from nothing a quarter more steeply than the colour, up to the
// next level: the word rising out of the field brightens at once, and stands
// out of it no later than in 24-bit though the field's dither samples it
// coarsely (the test TheWordComesOutOfTheFieldAsEarlyAsIn24Bit).
constexpr double flat_part_of_step = 1.0 / 7;
constexpr double rise_over_colour = 1.25;

double share_of_upper(double fraction) {
    if (fraction <= flat_part_of_step) return 0;
    return std::min(1.0, (fraction - flat_part_of_step) * rise_over_colour / (1 - flat_part_of_step));
}

// A cell of the foreground's share quarters / 4 on the background. One colour
// over the cell is a space where it is a background.
ansi_cell filled(int background, int foreground, int quarters, int backgrounds) {
    if (quarters == 4 && foreground < backgrounds) return {' ', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(foreground)};
    ansi_cell c;
    c.character = by_quarters[quarters];
    // A space shows no foreground and a full block no background: keep them
    // as the other so a run of them asks for no new colours.
    c.foreground = static_cast<std::uint8_t>(quarters == 0 ? background : foreground);
    c.background = static_cast<std::uint8_t>(quarters == 4 ? (foreground & 7) : background);
    return c;
}

// What a cell of two halves' averages becomes: a pair of half blocks, or a
// fill between two levels of one foreground on one background, dithered by
// the cell's threshold.
struct choice {
    bool halves = false;
    ansi_cell halves_cell, low, high;
    int share_64 = 0;  // of high
};

choice choose(std::uint32_t top, std::uint32_t bottom, bool ice) {
    const auto& colours = text_colours();
    const int backgrounds = ice ? 16 : 8;
    choice best;

    // One colour over the whole cell: the middle of the two halves.
    std::uint32_t middle = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        middle |= static_cast<std::uint32_t>((channel(top, shift) + channel(bottom, shift) + 1) / 2) << shift;
    double best_cost = -1;
    for (int b = 0; b < backgrounds; ++b) {
        for (int f = 0; f < 16; ++f) {
            const std::uint32_t a = colours[b], c = colours[f];
            const double dr = channel(c, 16) - channel(a, 16), dg = channel(c, 8) - channel(a, 8),
                         db = channel(c, 0) - channel(a, 0);
            const double er = channel(middle, 16) - channel(a, 16), eg = channel(middle, 8) - channel(a, 8),
                         eb = channel(middle, 0) - channel(a, 0);
            const double span = dr * dr + dg * dg + db * db;
            double t = span > 0 ? (er * dr + eg * dg + eb * db) / span : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double mr = er - dr * t, mg = eg - dg * t, mb = eb - db * t;
            // Between two quarter levels the dither's spread counts a little: of two near mixes the calmer wins.
            const double quarters = t * 4, fraction = quarters - static_cast<int>(quarters);
            const double cost = mr * mr + mg * mg + mb * mb + span / 16 * fraction * (1 - fraction) / 4;
            if (best_cost < 0 || cost < best_cost - 1e-9) {
                best_cost = cost;
                int low = std::min(static_cast<int>(quarters), 4);
                double share = 0;
                if (low < 4) share = share_of_upper(fraction);
                if (share * 64 >= 63.5) {
                    ++low;
                    share = 0;
                }
                best.low = filled(b, f, low, backgrounds);
                best.high = filled(b, f, std::min(low + 1, 4), backgrounds);
                best.share_64 = static_cast<int>(share * 64 + 0.5);
            }
        }
    }
    // The two halves apart: the nearest colour for each, the background half among the backgrounds.
    auto nearest = [&](std::uint32_t rgb, int count) {
        int n = 0;
        for (int i = 1; i < count; ++i)
            if (distance_squared(rgb, colours[i]) < distance_squared(rgb, colours[n])) n = i;
        return n;
    };
    const int top_any = nearest(top, 16), bottom_any = nearest(bottom, 16);
    const int top_back = nearest(top, backgrounds), bottom_back = nearest(bottom, backgrounds);
    const long long upper_cost = distance_squared(top, colours[top_any]) + distance_squared(bottom, colours[bottom_back]);
    const long long lower_cost = distance_squared(top, colours[top_back]) + distance_squared(bottom, colours[bottom_any]);
    const double fill_cost = static_cast<double>(distance_squared(top, middle) + distance_squared(bottom, middle)) +
                             2 * best_cost;
    const long long halves_cost = std::min(upper_cost, lower_cost);
    if (halves_cost < fill_cost && top_any != bottom_any) {
        best.halves = true;
        if (upper_cost <= lower_cost) {
            best.halves_cell = {cp437_upper_half, static_cast<std::uint8_t>(top_any), static_cast<std::uint8_t>(bottom_back)};
        } else {
            best.halves_cell = {cp437_lower_half, static_cast<std::uint8_t>(bottom_any), static_cast<std::uint8_t>(top_back)};
        }
    }
    return best;
}

// Averages repeat from cell to cell and frame to frame: a small cache of choices spares the search.
const choice& cached_choice(std::uint32_t top, std::uint32_t bottom, bool ice) {
    thread_local std::array<std::uint64_t, 4096> keys{};  // the key + 1, so 0 means empty
    thread_local std::array<choice, 4096> values{};
    const std::uint64_t key = (static_cast<std::uint64_t>(top & 0xFFFFFF) << 24 | (bottom & 0xFFFFFF)) << 1 | (ice ? 1 : 0);
    const std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 52);
    if (keys[slot] != key + 1) {
        keys[slot] = key + 1;
        values[slot] = choose(top, bottom, ice);
    }
    return values[slot];
}

// A text cell's character as a caller can be sent it: controls, 0x7F and 0xFF
// (telnet's IAC) show as the blank they look like or nothing at all.
std::uint8_t sendable(std::uint8_t c) { return (c < 0x20 || c == 0x7F || c == 0xFF) ? ' ' : c; }

void draw_text_cells(const display& screen, const ansi_options& options, ansi_grid& grid) {
    const int rows = std::min(grid.rows, text_rows);
    bool at_sign_shown = false;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < ansi_columns; ++c) {
            const text_cell& t = screen.cells[r * text_columns + c];
            ansi_cell& out = grid.cells[static_cast<std::size_t>(r) * ansi_columns + c];
            std::uint8_t character = sendable(t.character);
            // Boards read '@...@' as their own codes: one '@' a screen, the rest as 'a'.
            if (character == '@') {
                if (at_sign_shown) character = 'a';
                at_sign_shown = true;
            }
            out.character = character;
            out.foreground = static_cast<std::uint8_t>(t.attribute & 15);
            out.background = static_cast<std::uint8_t>(t.attribute >> 4 & (options.ice_colours ? 15 : 7));
        }
    grid.cursor_row = std::clamp(screen.cursor_row - 1, 0, grid.rows - 1);
    grid.cursor_column = std::clamp(screen.cursor_column - 1, 0, ansi_columns - 1);
}

}  // namespace

ansi_grid blank_ansi_grid(int rows) {
    ansi_grid grid;
    grid.rows = std::max(rows, 1);
    grid.cells.assign(static_cast<std::size_t>(grid.rows) * ansi_columns, ansi_cell{});
    grid.cursor_row = grid.rows - 1;
    return grid;
}

ansi_picture_columns picture_columns(int rows) {
    // 25 rows of VGA text fill the 4:3 screen as 320x200 does: 80 columns a row's 50 halves' worth.
    const int count = std::clamp((rows * 2 * ansi_columns * 2 + 50) / 100, 1, ansi_columns);
    return {(ansi_columns - count) / 2, count};
}

std::uint32_t text_rgb(int colour) { return text_colours()[colour & 15]; }

half_pair seen_from_afar(const ansi_cell& cell) {
    const std::uint32_t fg = text_rgb(cell.foreground), bg = text_rgb(cell.background);
    switch (cell.character) {
        case cp437_light_shade: return {mix(bg, fg, 1), mix(bg, fg, 1)};
        case cp437_medium_shade: return {mix(bg, fg, 2), mix(bg, fg, 2)};
        case cp437_dark_shade: return {mix(bg, fg, 3), mix(bg, fg, 3)};
        case cp437_full_block: return {fg, fg};
        case cp437_upper_half: return {fg, bg};
        case cp437_lower_half: return {bg, fg};
        case ' ': return {bg, bg};
        default: return {mix(bg, fg, 1), mix(bg, fg, 1)};  // a letter: about a quarter of its cell
    }
}

namespace {

// The largest difference of a channel.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift <= 16; shift += 8) most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
    return most;
}

// Whether a cell drawn for the frame before stays: a glyph sliding by a pixel at a time
// would otherwise flip cells back and forth, each flip a CUP and colours on the line.
// Where the pixels stand still the cell is theirs, so nothing is left behind.
bool stays(const ansi_cell& cell, std::uint32_t was_top, std::uint32_t was_bottom, std::uint32_t top, std::uint32_t bottom) {
    const int moved = std::max(channel_difference(was_top, top), channel_difference(was_bottom, bottom));
    if (moved <= fade_per_frame) return false;
    const half_pair seen = seen_from_afar(cell);
    return channel_difference(seen.top, top) <= steady_tolerance && channel_difference(seen.bottom, bottom) <= steady_tolerance;
}

}  // namespace

ansi_cell ansi_cell_for(std::uint32_t top_rgb, std::uint32_t bottom_rgb, int column, int row, bool ice_colours) {
    const choice& c = cached_choice(top_rgb, bottom_rgb, ice_colours);
    if (c.halves) return c.halves_cell;
    return c.share_64 * 2 > 2 * threshold_64(column, row) + 1 ? c.high : c.low;
}

void draw_ansi_cells(const display& screen, const ansi_options& options, ansi_grid& grid) {
    if (grid.cells.size() != static_cast<std::size_t>(grid.rows) * ansi_columns) return;
    const bool over_the_last = grid.picture && screen.mode == video_mode::graphics;
    grid.picture = false;
    if (!over_the_last) std::fill(grid.cells.begin(), grid.cells.end(), ansi_cell{});
    grid.cursor_row = grid.rows - 1;
    grid.cursor_column = 0;
    if (screen.mode != video_mode::graphics) {
        draw_text_cells(screen, options, grid);
        return;
    }
    grid.top_rgb.resize(grid.cells.size());
    grid.bottom_rgb.resize(grid.cells.size());
    const ansi_picture_columns place = picture_columns(grid.rows);
    const half_spans spans = spans_for(place.count, grid.rows * 2);
    const std::array<std::uint32_t, 256> rgb = palette_rgb(screen);
    std::array<std::uint32_t, ansi_columns> top{}, bottom{};
    for (int row = 0; row < grid.rows; ++row) {
        average_half_row(screen, rgb, spans, row * 2, top.data());
        average_half_row(screen, rgb, spans, row * 2 + 1, bottom.data());
        for (int i = 0; i < place.count; ++i) {
            const int column = place.first + i;
            const std::size_t at = static_cast<std::size_t>(row) * ansi_columns + column;
            if (!over_the_last || !stays(grid.cells[at], grid.top_rgb[at], grid.bottom_rgb[at], top[i], bottom[i]))
                grid.cells[at] = ansi_cell_for(top[i], bottom[i], column, row, options.ice_colours);
            grid.top_rgb[at] = top[i];
            grid.bottom_rgb[at] = bottom[i];
        }
    }
    grid.picture = true;
}

}  // namespace loader::cells
