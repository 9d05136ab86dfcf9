#include "cell_grid.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "cell_colours.hpp"
#include "half_cells.hpp"

namespace loader::terminal {

namespace {

constexpr std::uint32_t unknown_colour = 0xFFFFFFFFu;
constexpr const char* upper_half_block = "\xE2\x96\x80";  // U+2580
constexpr const char* lower_half_block = "\xE2\x96\x84";  // U+2584
constexpr const char* full_block = "\xE2\x96\x88";        // U+2588 (all three in the console's CP437 font)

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
    if (depth == colour_depth::colours_16) {
        // 90-97: bright foregrounds; the console makes them bold, which 22 undoes.
        if (base == 38 && colour >= 8) {
            append_number(out, 90 + (colour - 8));
        } else {
            if (base == 38) out += "22;";
            append_number(out, base - 8 + colour);
        }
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

void set_colours(writer_state& w, std::uint32_t foreground, bool foreground_matters, std::uint32_t background,
                 bool background_matters = true) {
    const bool new_foreground = foreground_matters && foreground != w.foreground;
    const bool new_background = background_matters && background != w.background;
    if (!new_foreground && !new_background) return;
    w.out += "\x1b[";
    if (new_foreground) append_colour_code(w.out, 38, foreground, w.depth);
    if (new_foreground && new_background) w.out += ';';
    if (new_background) append_colour_code(w.out, 48, background, w.depth);
    w.out += 'm';
    if (new_foreground) w.foreground = foreground;
    if (new_background) w.background = background;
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

bool bright_16(std::uint32_t colour) { return colour != default_colour && colour >= 8; }

// The console has 8 backgrounds: a bright half is a foreground.
void write_cell_16(writer_state& w, const cell& c) {
    if (c.top == c.bottom && bright_16(c.top)) {
        set_colours(w, c.top, true, 0, false);
        w.out += full_block;
    } else if (c.top == c.bottom) {
        set_colours(w, 0, false, c.top);
        w.out += ' ';
    } else if (bright_16(c.bottom) && !bright_16(c.top)) {
        set_colours(w, c.bottom, true, c.top);
        w.out += lower_half_block;
    } else {
        // Both bright: the lower half takes its dim twin.
        set_colours(w, c.top, true, bright_16(c.bottom) ? c.bottom - 8 : c.bottom);
        w.out += upper_half_block;
    }
    ++w.cursor_column;
}

void write_cell(writer_state& w, const cell& c) {
    if (w.depth == colour_depth::colours_16) {
        write_cell_16(w, c);
        return;
    }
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

}  // namespace

std::optional<colour_depth> colour_depth_from_environment(const char* colorterm, const char* term) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return colour_depth::truecolor;
    if (term && std::strcmp(term, "linux") == 0) return colour_depth::colours_16;
    return std::nullopt;
}

cell_grid blank_grid(int columns, int rows) {
    cell_grid grid;
    grid.columns = std::max(columns, 0);
    grid.rows = std::max(rows, 0);
    grid.cells.assign(static_cast<std::size_t>(grid.columns) * grid.rows, cell{});
    return grid;
}

void draw_screen_cells(const display& screen, const cell_fit& fit, colour_depth depth, cell_grid& grid) {
    if (fit.columns <= 0 || fit.rows <= 0) return;
    const bool graphics = screen.mode == video_mode::graphics;
    const std::array<std::uint32_t, 256> rgb = graphics ? cells::palette_rgb(screen) : std::array<std::uint32_t, 256>{};
    const cells::half_spans spans = cells::spans_for(fit.columns, fit.rows * 2);
    thread_local std::vector<std::uint32_t> averages;
    averages.assign(static_cast<std::size_t>(fit.columns), 0);
    for (int half_row = 0; half_row < fit.rows * 2; ++half_row) {
        const int row = fit.row + half_row / 2;
        if (row < 0 || row >= grid.rows) continue;
        if (graphics) cells::average_half_row(screen, rgb, spans, half_row, averages.data());
        for (int column = 0; column < fit.columns; ++column) {
            const int grid_column = fit.column + column;
            if (grid_column < 0 || grid_column >= grid.columns) continue;
            const std::uint32_t average = averages[column];
            // The threshold's place: the half's own, fixed while the grid's size is.
            const int half_y = row * 2 + half_row % 2;
            const std::uint32_t colour = depth == colour_depth::truecolor ? average
                                         : depth == colour_depth::colours_256
                                             ? dithered_256_colour(average, grid_column, half_y)
                                             : dithered_16_colour(average, grid_column, half_y);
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
