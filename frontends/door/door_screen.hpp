#pragma once
// The caller's screen: the shared CP437 ANSI cells (cells/), what the caller
// has been sent so far, and the bytes of each change.
#include <string>

#include "ansi_bytes.hpp"
#include "display.hpp"

namespace loader::door {

struct door_screen {
    cells::ansi_options options;
    cells::ansi_screen sent;
    cells::ansi_grid wanted;
    int next_row = 0;  // where a frame the line could not carry whole goes on
};

door_screen make_door_screen(int rows);

// ESC[0m ESC[H ESC[2J and the rest a fresh screen needs.
std::string screen_start(door_screen& s);

// The bytes of the cells that differ from what the caller was sent; empty when none do. With a
// budget, whole rows while they fit in it (one at least), the rest going on from there next time.
std::string changed_cells(door_screen& s, const display& screen, std::size_t budget_bytes = 0);

// ESC[0m, the cursor shown, autowrap on: as boards expect to find the caller's terminal.
std::string screen_end(const door_screen& s);

}  // namespace loader::door
