#include "ansi_bytes.hpp"

namespace loader::cells {

namespace {

// ANSI's colour numbers (red first) for the text screen's (blue first).
constexpr int ansi_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (length) out += digits[--length];
}

bool foreground_shows(std::uint8_t character) { return character != ' '; }
bool background_shows(std::uint8_t character) { return character != 0xDB; }

// The pen for a cell: SGR 1 makes the foreground bright and 5 the background
// (in iCE colour); only SGR 0 takes either back, so dimming starts over.
void set_pen(std::string& out, ansi_screen& screen, const ansi_cell& cell) {
    // A space's foreground and a block's background are free: the pen keeps its own.
    int foreground = foreground_shows(cell.character) ? cell.foreground : screen.foreground;
    int background = background_shows(cell.character) ? cell.background : screen.background;
    if (foreground == screen.foreground && background == screen.background) return;
    const bool reset = (screen.foreground >= 8 && foreground < 8) || (screen.background >= 8 && background < 8);
    out += "\x1b[";
    bool first = true;
    auto code = [&](int n) {
        if (!first) out += ';';
        append_number(out, n);
        first = false;
    };
    int now_foreground = screen.foreground, now_background = screen.background;
    if (reset) {
        code(0);
        now_foreground = 7;
        now_background = 0;
    }
    if (foreground >= 8 && now_foreground < 8) code(1);
    if (background >= 8 && now_background < 8) code(5);
    if ((foreground & 7) != (now_foreground & 7)) code(30 + ansi_order[foreground & 7]);
    if ((background & 7) != (now_background & 7)) code(40 + ansi_order[background & 7]);
    out += 'm';
    screen.foreground = foreground;
    screen.background = background;
}

void move_to(std::string& out, ansi_screen& screen, int row, int column) {
    if (screen.cursor_row == row && screen.cursor_column == column) return;
    out += "\x1b[";
    if (screen.cursor_row == row && column > screen.cursor_column && screen.cursor_column < ansi_columns) {
        // Along the row: CUF.
        if (column - screen.cursor_column > 1) append_number(out, column - screen.cursor_column);
        out += 'C';
    } else {
        append_number(out, row + 1);
        out += ';';
        append_number(out, column + 1);
        out += 'H';
    }
    screen.cursor_row = row;
    screen.cursor_column = column;
}

}  // namespace

ansi_screen start_ansi_screen(std::string& out, const ansi_options& options) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    if (options.ice_colours) out += "\x1b[?33h";
    out += "\x1b[?25l";
    ansi_screen screen;
    screen.options = options;
    screen.shown = blank_ansi_grid(options.rows);
    return screen;
}

void append_ansi_changes(std::string& out, ansi_screen& screen, const ansi_grid& wanted) {
    if (wanted.rows != screen.shown.rows || wanted.cells.size() != screen.shown.cells.size()) return;
    for (int row = 0; row < wanted.rows; ++row) {
        bool row_placed = false;
        // The bottom-right cell scrolls many clients: never written.
        const int columns = row == wanted.rows - 1 ? ansi_columns - 1 : ansi_columns;
        for (int column = 0; column < columns; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * ansi_columns + column;
            if (screen.shown.cells[i] == wanted.cells[i]) continue;
            const ansi_cell& cell = wanted.cells[i];
            if (!row_placed) {
                // Every row placed with CUP: a client that wrapped or scrolled is put right.
                screen.cursor_row = -1;
                row_placed = true;
            }
            move_to(out, screen, row, column);
            set_pen(out, screen, cell);
            out += static_cast<char>(cell.character);
            ++screen.cursor_column;
            screen.shown.cells[i] = cell;
        }
        // After the last column the cursor waits to wrap, or has wrapped: unknown.
        if (screen.cursor_row == row && screen.cursor_column >= ansi_columns) screen.cursor_row = -1;
    }
    screen.shown.cursor_row = wanted.cursor_row;
    screen.shown.cursor_column = wanted.cursor_column;
}

void append_ansi_end(std::string& out, const ansi_screen& screen) {
    out += "\x1b[0m";
    const bool text_below = screen.shown.cursor_row < screen.shown.rows - 1;
    out += "\x1b[";
    append_number(out, (text_below ? screen.shown.cursor_row : screen.shown.rows - 1) + 1);
    out += ";1H";
    if (screen.options.ice_colours) out += "\x1b[?33l";
    out += "\x1b[?25h\x1b[?7h";
}

}  // namespace loader::cells
