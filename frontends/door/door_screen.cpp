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

std::string changed_cells(door_screen& s, const display& screen) {
    cells::draw_ansi_cells(screen, s.options, s.wanted);
    std::string out;
    cells::append_ansi_changes(out, s.sent, s.wanted);
    return out;
}

std::string screen_end(const door_screen& s) {
    std::string out;
    cells::append_ansi_end(out, s.sent);
    return out;
}

}  // namespace loader::door
