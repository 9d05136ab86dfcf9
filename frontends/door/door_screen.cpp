#include "door_screen.hpp"

namespace loader::door {

door_screen make_door_screen(int rows) {
    door_screen s;
    s.options.rows = rows;
    s.wanted = cells::blank_ansi_grid(rows);
    return s;
}

std::string screen_start(door_screen& s) {
    std::string out;
    s.sent = cells::start_ansi_screen(out, s.options);
    return out;
}

std::string changed_cells(door_screen& s, const display& screen, std::size_t budget_bytes) {
    cells::draw_ansi_cells(screen, s.options, s.wanted);
    std::string out;
    if (budget_bytes == 0) {
        cells::append_ansi_changes(out, s.sent, s.wanted);
        s.next_row = 0;
        return out;
    }
    const int next = cells::append_ansi_changes_within(out, s.sent, s.wanted, budget_bytes, s.next_row);
    s.next_row = next < 0 ? 0 : next;
    return out;
}

std::string screen_end(const door_screen& s) {
    std::string out;
    cells::append_ansi_end(out, s.sent);
    return out;
}

}  // namespace loader::door
