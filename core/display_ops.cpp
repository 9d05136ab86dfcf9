#include "display_ops.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "costs.hpp"
#include "erase_hold.hpp"
#include "font_8x8.hpp"

namespace loader {

namespace {

bool on_screen(int x, int y) { return x >= 0 && x < screen_width && y >= 0 && y < screen_height; }

std::uint8_t& pixel(machine& m, int x, int y) { return m.screen.pixels[y * screen_width + x]; }

// A block row XORed into the screen eight bytes at a time (a glyph row is eight wide).
void xor_eight(std::uint8_t* out, const std::uint8_t* in) {
    std::uint64_t screen_bytes, block_bytes;
    std::memcpy(&screen_bytes, out, 8);
    std::memcpy(&block_bytes, in, 8);
    screen_bytes ^= block_bytes;
    std::memcpy(out, &screen_bytes, 8);
}

void xor_row(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) xor_eight(out + i, in + i);
    for (; i < count; ++i) out[i] ^= in[i];
}

// Rows top..bottom, clipped, may have changed.
void mark_rows(machine& m, int top, int bottom) {
    for (int y = std::max(top, 0); y <= std::min(bottom, screen_height - 1); ++y) m.screen.row_generation[y]++;
}

void blank_pixels(machine& m) {
    m.screen.pixels.fill(0);
    mark_rows(m, 0, screen_height - 1);
}

void paint_graphics_cell(machine& m, int row, int column, unsigned char c) {
    const auto& rows = glyph_rows(c);
    const int left = 8 * (column - 1), top = 8 * (row - 1);
    const auto colour = static_cast<std::uint8_t>(m.screen.text_colour);
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx) pixel(m, left + dx, top + dy) = (rows[dy] & (0x80 >> dx)) ? colour : 0;
    mark_rows(m, top, top + 7);
}

void write_character(machine& m, unsigned char c) {
    display& s = m.screen;
    const int columns = s.mode == video_mode::graphics ? graphics_text_columns : text_columns;
    if (s.cursor_column > columns) {  // a character after the last column starts a new row
        s.cursor_column = 1;
        s.cursor_row = std::min(s.cursor_row + 1, text_rows);
    }
    if (s.mode == video_mode::graphics) {
        paint_graphics_cell(m, s.cursor_row, s.cursor_column, c);
    } else {
        s.cells[(s.cursor_row - 1) * text_columns + s.cursor_column - 1] =
            text_cell{c, static_cast<std::uint8_t>(s.text_colour & 15)};
    }
    s.cursor_column++;
}

}  // namespace

void enter_graphics_mode(machine& m) {
    display& s = m.screen;
    s.mode = video_mode::graphics;
    blank_pixels(m);
    s.palette = vga_default_palette();
    s.palette_generation++;
    s.text_colour = 15;
    s.cursor_row = s.cursor_column = 1;
    note_drawing(m);
    advance_clock(m, cost_ns::mode_switch);
}

void clear_screen(machine& m) {
    blank_pixels(m);
    m.screen.cursor_row = m.screen.cursor_column = 1;
    note_drawing(m);
    advance_clock(m, cost_ns::screen_clear);
}

void set_palette_entry(machine& m, int index, int red, int green, int blue) {
    m.screen.palette[index & 255] = {static_cast<std::uint8_t>(red & 63), static_cast<std::uint8_t>(green & 63),
                                     static_cast<std::uint8_t>(blue & 63)};
    m.screen.palette_generation++;
    note_drawing(m);
    advance_clock(m, cost_ns::palette_entry);
}

void fill_box(machine& m, int x1, int y1, int x2, int y2, int colour) {
    const int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), screen_width - 1);
    const int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), screen_height - 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) pixel(m, x, y) = static_cast<std::uint8_t>(colour);
    if (left <= right) mark_rows(m, top, bottom);
    note_drawing(m);
    advance_clock(m, cost_ns::box);
}

void draw_line(machine& m, int x1, int y1, int x2, int y2, int colour) {
    // Bresenham, each point clipped on its own.
    const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int step_x = x1 < x2 ? 1 : -1, step_y = y1 < y2 ? 1 : -1;
    int error = dx + dy, x = x1, y = y1;
    for (;;) {
        if (on_screen(x, y)) pixel(m, x, y) = static_cast<std::uint8_t>(colour);
        if (x == x2 && y == y2) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += step_x;
        }
        if (twice <= dx) {
            error += dx;
            y += step_y;
        }
    }
    mark_rows(m, std::min(y1, y2), std::max(y1, y2));
    note_drawing(m);
    advance_clock(m, cost_ns::line);
}

void plot(machine& m, int x, int y, int colour) {
    if (on_screen(x, y)) {
        pixel(m, x, y) = static_cast<std::uint8_t>(colour);
        m.screen.row_generation[y]++;
    }
    note_drawing(m);
    advance_clock(m, cost_ns::plot);
}

int pixel_at(machine& m, int x, int y) {
    advance_clock(m, cost_ns::pixel_read);
    return on_screen(x, y) ? pixel(m, x, y) : -1;
}

void set_text_colour(machine& m, int colour) {
    m.screen.text_colour = m.screen.mode == video_mode::graphics ? (colour & 255) : (colour & 15);
    advance_clock(m, cost_ns::small_call);
}

void set_cursor(machine& m, int row, int column) {
    const int columns = m.screen.mode == video_mode::graphics ? graphics_text_columns : text_columns;
    m.screen.cursor_row = std::clamp(row, 1, text_rows);
    m.screen.cursor_column = std::clamp(column, 1, columns);
    advance_clock(m, cost_ns::small_call);
}

void write_text(machine& m, std::string_view text, bool end_line) {
    for (char c : text) {
        write_character(m, static_cast<unsigned char>(c));
        note_drawing(m);
        advance_clock(m, cost_ns::character);
    }
    if (end_line) {
        m.screen.cursor_row = std::min(m.screen.cursor_row + 1, text_rows);
        m.screen.cursor_column = 1;
    }
}

glyph_block capture_block(machine& m, int x1, int y1, int x2, int y2) {
    glyph_block block;
    block.width = x2 - x1 + 1;
    block.height = y2 - y1 + 1;
    block.pixels.reserve(static_cast<std::size_t>(block.width * block.height));
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) block.pixels.push_back(on_screen(x, y) ? pixel(m, x, y) : 0);
    advance_clock(m, cost_ns::block_capture);
    return block;
}

void xor_block(machine& m, const glyph_block& block, int x, int y) {
    // Clipped once for the block, then whole rows: the per-pixel test was most of a headless run.
    const int first_column = std::max(0, -x), past_column = std::min(block.width, screen_width - x);
    const int first_row = std::max(0, -y), past_row = std::min(block.height, screen_height - y);
    if (first_column < past_column && first_row < past_row) {
        const auto row_bytes = static_cast<std::size_t>(past_column - first_column);
        const std::uint8_t* in = block.pixels.data() + first_row * block.width + first_column;
        std::uint8_t* out = &pixel(m, x + first_column, y + first_row);
        if (row_bytes == 8 && block.width == 8) {  // a glyph block whole across: one XOR a row
            for (int row = first_row; row < past_row; ++row, in += 8, out += screen_width) xor_eight(out, in);
        } else {
            for (int row = first_row; row < past_row; ++row, in += block.width, out += screen_width)
                xor_row(out, in, row_bytes);
        }
        mark_rows(m, y + first_row, y + past_row - 1);
    }
    m.counts.block_puts++;
    note_block_put(m, block, x, y);
    advance_clock(m, cost_ns::block_put);
}

void enter_text_mode(machine& m) {
    display& s = m.screen;
    s.mode = video_mode::text;
    s.cells.fill(text_cell{' ', 7});
    s.text_colour = 7;
    s.cursor_row = s.cursor_column = 1;
    note_drawing(m);
    advance_clock(m, cost_ns::mode_switch);
}

}  // namespace loader
