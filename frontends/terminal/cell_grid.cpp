#include "cell_grid.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour.hpp"

namespace loader::terminal {

namespace {

constexpr std::uint32_t unknown_colour = 0xFFFFFFFFu;
constexpr const char* upper_half_block = "\xE2\x96\x80";  // U+2580

// The xterm 256-colour cube's six levels (xterm's 256colres.pl, public).
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

int nearest_cube_step(int channel) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(cube_levels[i] - channel) < std::abs(cube_levels[best] - channel)) best = i;
    return best;
}

int squared_distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// Source pixels [from, to) under each of count output pixels; at least one each.
void spans(int source, int count, std::vector<int>& from, std::vector<int>& to) {
    from.resize(count);
    to.resize(count);
    for (int i = 0; i < count; ++i) {
        from[i] = i * source / count;
        to[i] = std::max((i + 1) * source / count, from[i] + 1);
    }
}

void append_number(std::string& out, unsigned n) {
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (length) out += digits[--length];
}

// "38;2;R;G;B", "48;5;N", "39", ... for the foreground (base 38) or background (base 48).
void append_colour_code(std::string& out, unsigned base, std::uint32_t colour, colour_depth depth) {
    if (colour == default_colour) {
        append_number(out, base + 1);
        return;
    }
    append_number(out, base);
    if (depth == colour_depth::colours_256) {
        out += ";5;";
        append_number(out, colour);
        return;
    }
    out += ";2;";
    append_number(out, colour >> 16 & 0xFF);
    out += ';';
    append_number(out, colour >> 8 & 0xFF);
    out += ';';
    append_number(out, colour & 0xFF);
}

struct writer_state {
    std::string& out;
    colour_depth depth;
    int cursor_row = -1, cursor_column = -1;
    std::uint32_t foreground = unknown_colour, background = unknown_colour;
};

void set_colours(writer_state& w, std::uint32_t foreground, bool foreground_matters, std::uint32_t background) {
    const bool new_foreground = foreground_matters && foreground != w.foreground;
    const bool new_background = background != w.background;
    if (!new_foreground && !new_background) return;
    w.out += "\x1b[";
    if (new_foreground) append_colour_code(w.out, 38, foreground, w.depth);
    if (new_foreground && new_background) w.out += ';';
    if (new_background) append_colour_code(w.out, 48, background, w.depth);
    w.out += 'm';
    if (new_foreground) w.foreground = foreground;
    w.background = background;
}

void move_to(writer_state& w, int row, int column) {
    if (w.cursor_row == row && w.cursor_column == column) return;
    if (w.cursor_row == row && w.cursor_column >= 0 && column > w.cursor_column) {
        w.out += "\x1b[";
        if (column - w.cursor_column > 1) append_number(w.out, column - w.cursor_column);
        w.out += 'C';
    } else {
        w.out += "\x1b[";
        append_number(w.out, row + 1);
        w.out += ';';
        append_number(w.out, column + 1);
        w.out += 'H';
    }
    w.cursor_row = row;
    w.cursor_column = column;
}

void write_cell(writer_state& w, const cell& c) {
    if (c.top == c.bottom) {
        // One colour: a space in the background colour.
        set_colours(w, 0, false, c.top);
        w.out += ' ';
    } else {
        set_colours(w, c.top, true, c.bottom);
        w.out += upper_half_block;
    }
    ++w.cursor_column;
}

// Most averages repeat from cell to cell and frame to frame: a small cache
// of exact answers spares the search.
std::uint8_t cached_256_colour(std::uint32_t rgb) {
    thread_local std::array<std::uint32_t, 4096> keys{};  // rgb + 1, so 0 means empty
    thread_local std::array<std::uint8_t, 4096> values{};
    const std::size_t slot = (rgb * 2654435761u) >> 20;
    if (keys[slot] != rgb + 1) {
        keys[slot] = rgb + 1;
        values[slot] = nearest_256_colour(rgb);
    }
    return values[slot];
}

}  // namespace

colour_depth colour_depth_from(const char* colorterm) {
    if (!colorterm) return colour_depth::colours_256;
    return std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0
               ? colour_depth::truecolor
               : colour_depth::colours_256;
}

cell_grid blank_grid(int columns, int rows) {
    cell_grid grid;
    grid.columns = std::max(columns, 0);
    grid.rows = std::max(rows, 0);
    grid.cells.assign(static_cast<std::size_t>(grid.columns) * grid.rows, cell{});
    return grid;
}

std::uint8_t nearest_256_colour(std::uint32_t rgb) {
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    const int cr = nearest_cube_step(r), cg = nearest_cube_step(g), cb = nearest_cube_step(b);
    const int cube_distance = squared_distance(r, g, b, cube_levels[cr], cube_levels[cg], cube_levels[cb]);
    // The grey ramp: 232..255 are 8, 18, ..., 238.
    const int grey_step = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    const int grey = 8 + 10 * grey_step;
    const int grey_distance = squared_distance(r, g, b, grey, grey, grey);
    if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + grey_step);
    return static_cast<std::uint8_t>(16 + 36 * cr + 6 * cg + cb);
}

void draw_screen_cells(const display& screen, const cell_fit& fit, colour_depth depth, cell_grid& grid) {
    if (fit.columns <= 0 || fit.rows <= 0) return;
    const bool graphics = screen.mode == video_mode::graphics;
    std::array<std::uint32_t, 256> rgb{};
    if (graphics)
        for (int i = 0; i < 256; ++i) rgb[i] = rgb8_of(screen.palette[i]);

    thread_local std::vector<int> x_from, x_to, y_from, y_to;
    spans(screen_width, fit.columns, x_from, x_to);
    spans(screen_height, fit.rows * 2, y_from, y_to);
    thread_local std::vector<std::uint32_t> sums;  // r, g, b, count per column
    for (int half_row = 0; half_row < fit.rows * 2; ++half_row) {
        const int row = fit.row + half_row / 2;
        if (row < 0 || row >= grid.rows) continue;
        sums.assign(static_cast<std::size_t>(fit.columns) * 4, 0);
        if (graphics) {
            for (int y = y_from[half_row]; y < y_to[half_row]; ++y) {
                const std::uint8_t* line = screen.pixels.data() + y * screen_width;
                for (int column = 0; column < fit.columns; ++column) {
                    std::uint32_t* sum = &sums[column * 4];
                    for (int x = x_from[column]; x < x_to[column]; ++x) {
                        const std::uint32_t c = rgb[line[x]];
                        sum[0] += c >> 16 & 0xFF;
                        sum[1] += c >> 8 & 0xFF;
                        sum[2] += c & 0xFF;
                        ++sum[3];
                    }
                }
            }
        }
        for (int column = 0; column < fit.columns; ++column) {
            const int grid_column = fit.column + column;
            if (grid_column < 0 || grid_column >= grid.columns) continue;
            const std::uint32_t* sum = &sums[column * 4];
            const std::uint32_t n = std::max<std::uint32_t>(sum[3], 1);
            const std::uint32_t average =
                (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
            const std::uint32_t colour = depth == colour_depth::truecolor ? average : cached_256_colour(average);
            cell& c = grid.cells[static_cast<std::size_t>(row) * grid.columns + grid_column];
            (half_row % 2 == 0 ? c.top : c.bottom) = colour;
        }
    }
}

void append_cell_changes(std::string& out, cell_grid& shown, const cell_grid& wanted, colour_depth depth) {
    writer_state w{out, depth};
    for (int row = 0; row < wanted.rows; ++row) {
        for (int column = 0; column < wanted.columns; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * wanted.columns + column;
            if (shown.cells[i] == wanted.cells[i]) continue;
            move_to(w, row, column);
            write_cell(w, wanted.cells[i]);
            shown.cells[i] = wanted.cells[i];
        }
    }
}

}  // namespace loader::terminal
