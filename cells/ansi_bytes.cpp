#include "ansi_bytes.hpp"

#include <algorithm>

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
    if (screen.cursor_row == row && screen.cursor_column < ansi_columns) {
        // Along the row: CUF or CUB.
        const int by = column > screen.cursor_column ? column - screen.cursor_column : screen.cursor_column - column;
        if (by > 1) append_number(out, by);
        out += column > screen.cursor_column ? 'C' : 'D';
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

namespace {

// A cell as it looks: blocks (a space, a full block, a half block) by the
// colours of their two halves, anything else by its character and colours.
struct cell_look {
    std::uint8_t kind, top, bottom;
    bool operator==(const cell_look&) const = default;
};

constexpr std::uint8_t blocks = 0;

cell_look look_of(const ansi_cell& c) {
    switch (c.character) {
        case ' ': return {blocks, c.background, c.background};
        case cp437_full_block: return {blocks, c.foreground, c.foreground};
        case cp437_upper_half: return {blocks, c.foreground, c.background};
        case cp437_lower_half: return {blocks, c.background, c.foreground};
        default: return {c.character, c.foreground, c.background};
    }
}

// The pen's bytes for a cell from this pen.
std::size_t pen_cost(const ansi_screen& screen, const ansi_cell& cell) {
    ansi_screen pen;
    pen.foreground = screen.foreground;
    pen.background = screen.background;
    std::string bytes;
    set_pen(bytes, pen, cell);
    return bytes.size();
}

// Of the ways to draw a cell of blocks, the one that needs the fewest bytes of pen
// (a space or a full block; an upper or a lower half block, whose halves the VGA
// font splits one row of 16 apart).
ansi_cell cheapest_form(const ansi_screen& screen, const ansi_cell& wanted) {
    const cell_look look = look_of(wanted);
    if (look.kind != blocks) return wanted;
    const int backgrounds = screen.options.ice_colours ? 16 : 8;
    ansi_cell forms[2];
    int count = 0;
    if (look.top == look.bottom) {
        if (look.top < backgrounds) forms[count++] = {' ', static_cast<std::uint8_t>(screen.foreground), look.top};
        forms[count++] = {cp437_full_block, look.top, static_cast<std::uint8_t>(screen.background)};
    } else {
        if (look.bottom < backgrounds) forms[count++] = {cp437_upper_half, look.top, look.bottom};
        if (look.top < backgrounds) forms[count++] = {cp437_lower_half, look.bottom, look.top};
    }
    if (count == 0) return wanted;
    if (count == 2 && pen_cost(screen, forms[1]) < pen_cost(screen, forms[0])) return forms[1];
    return forms[0];
}

}  // namespace

bool same_look(const ansi_cell& a, const ansi_cell& b) { return look_of(a) == look_of(b); }

namespace {

// One row's changes; whether it had any.
bool append_row_changes(std::string& out, ansi_screen& screen, const ansi_grid& wanted, int row) {
    bool row_placed = false;
    // The bottom-right cell scrolls many clients: never written.
    const int columns = row == wanted.rows - 1 ? ansi_columns - 1 : ansi_columns;
    const std::size_t row_start = static_cast<std::size_t>(row) * ansi_columns;
    for (int column = 0; column < columns; ++column) {
        const std::size_t i = row_start + column;
        if (same_look(screen.shown.cells[i], wanted.cells[i])) {
            // A short gap before the next change: writing its cells again may be shorter than moving.
            if (!row_placed || screen.cursor_row != row || screen.cursor_column != column) continue;
            int next = column;
            while (next < columns && same_look(screen.shown.cells[row_start + next], wanted.cells[row_start + next])) ++next;
            if (next == columns || next - column > 4) continue;
            ansi_screen trial_pen;
            trial_pen.foreground = screen.foreground;
            trial_pen.background = screen.background;
            std::string rewrite;
            trial_pen.options = screen.options;
            for (int c = column; c < next; ++c) {
                set_pen(rewrite, trial_pen, cheapest_form(trial_pen, wanted.cells[row_start + c]));
                rewrite += ' ';
            }
            const std::size_t move = next - column > 1 ? 4 + (next - column >= 10) : 3;
            if (rewrite.size() > move) continue;
        }
        const ansi_cell cell = cheapest_form(screen, wanted.cells[i]);
        if (!row_placed) {
            // Every row placed with CUP (a client that wrapped or scrolled is put right), unless the
            // cursor is on it already, where CUP put it.
            if (screen.cursor_row != row) screen.cursor_row = -1;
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
    return row_placed;
}

}  // namespace

void append_ansi_changes(std::string& out, ansi_screen& screen, const ansi_grid& wanted) {
    // From the cursor's row, which then needs no CUP.
    append_ansi_changes_within(out, screen, wanted, std::string::npos, std::max(screen.cursor_row, 0));
}

int append_ansi_changes_within(std::string& out, ansi_screen& screen, const ansi_grid& wanted, std::size_t budget,
                               int from_row) {
    if (wanted.rows != screen.shown.rows || wanted.cells.size() != screen.shown.cells.size()) return -1;
    const std::size_t start = out.size();
    // Most of the screen going black (the text screen after the picture): clearing it is shorter.
    const ansi_cell blank{' ', 7, 0};
    std::size_t changed = 0, not_blank = 0;
    for (std::size_t i = 0; i < wanted.cells.size(); ++i) {
        changed += !same_look(screen.shown.cells[i], wanted.cells[i]);
        not_blank += !same_look(blank, wanted.cells[i]);
    }
    if (not_blank + 16 < changed / 2) {
        out += "\x1b[0m\x1b[2J";
        screen.foreground = 7;
        screen.background = 0;
        std::fill(screen.shown.cells.begin(), screen.shown.cells.end(), blank);
    }
    from_row = from_row > 0 && from_row < wanted.rows ? from_row : 0;
    bool any_row = false;
    for (int n = 0; n < wanted.rows; ++n) {
        const int row = (from_row + n) % wanted.rows;
        const std::size_t row_start = out.size();
        const ansi_screen before = budget == std::string::npos ? ansi_screen{} : screen;
        if (!append_row_changes(out, screen, wanted, row)) continue;
        if (any_row && out.size() - start > budget) {
            // Over the budget: this row waits for the next time.
            out.resize(row_start);
            screen = before;
            return row;
        }
        any_row = true;
    }
    screen.shown.cursor_row = wanted.cursor_row;
    screen.shown.cursor_column = wanted.cursor_column;
    return -1;
}

int ansi_end_row(const ansi_screen& screen) {
    return std::clamp(screen.shown.cursor_row, 0, screen.shown.rows - 1);
}

void append_ansi_end(std::string& out, const ansi_screen& screen) {
    out += "\x1b[0m";
    out += "\x1b[";
    append_number(out, ansi_end_row(screen) + 1);
    out += ";1H";
    if (screen.options.ice_colours) out += "\x1b[?33l";
    out += "\x1b[?25h\x1b[?7h";
}

}  // namespace loader::cells
