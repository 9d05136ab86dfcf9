#include "text_output.hpp"

#include <algorithm>

#include "colour.hpp"
#include "vga_palette.hpp"

namespace loader {

namespace {

int rows_to_show(const display& screen) {
    int rows = screen.cursor_row - 1;
    for (int r = 0; r < text_rows; ++r)
        for (int c = 0; c < text_columns; ++c)
            if (screen.cells[r * text_columns + c].character != ' ') rows = std::max(rows, r + 1);
    return rows;
}

int row_length(const display& screen, int row) {
    int length = text_columns;
    while (length > 0 && screen.cells[row * text_columns + length - 1].character == ' ') --length;
    return length;
}

char printable(std::uint8_t c) { return (c >= 32 && c < 127) ? static_cast<char>(c) : ' '; }

void append_html_escaped(std::string& out, char c) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
}

}  // namespace

std::string text_colour_css(int text_colour) {
    // By hand, not printf: the web page would carry all of printf for it.
    static const char digits[] = "0123456789ABCDEF";
    const std::uint32_t rgb = rgb8_of(text_colour_rgb(text_colour & 15));
    std::string css = "#";
    for (int shift = 20; shift >= 0; shift -= 4) css += digits[(rgb >> shift) & 15];
    return css;
}

int ansi_colour_code(int text_colour) {
    // Text colours are in IBM order (blue first); ANSI puts red first.
    static const int codes[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    return codes[text_colour & 15];
}

std::string text_screen_plain(const display& screen) {
    std::string out;
    for (int r = 0, rows = rows_to_show(screen); r < rows; ++r) {
        for (int c = 0, n = row_length(screen, r); c < n; ++c) out += printable(screen.cells[r * text_columns + c].character);
        out += '\n';
    }
    return out;
}

std::string text_screen_ansi(const display& screen) {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";  // as the mode switch did: a blank screen, cursor home
    for (int r = 0, rows = rows_to_show(screen); r < rows; ++r) {
        int colour = -1;
        for (int c = 0, n = row_length(screen, r); c < n; ++c) {
            const text_cell& cell = screen.cells[r * text_columns + c];
            if ((cell.attribute & 15) != colour) {
                colour = cell.attribute & 15;
                out += "\x1b[" + std::to_string(ansi_colour_code(colour)) + "m";
            }
            out += printable(cell.character);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string text_screen_html(const display& screen) {
    std::string out;
    for (int r = 0, rows = rows_to_show(screen); r < rows; ++r) {
        int colour = -1;
        for (int c = 0, n = row_length(screen, r); c < n; ++c) {
            const text_cell& cell = screen.cells[r * text_columns + c];
            if ((cell.attribute & 15) != colour) {
                if (colour >= 0) out += "</span>";
                colour = cell.attribute & 15;
                out += "<span style=\"color:" + text_colour_css(colour) + "\">";
            }
            append_html_escaped(out, printable(cell.character));
        }
        if (colour >= 0) out += "</span>";
        out += '\n';
    }
    return out;
}

}  // namespace loader
