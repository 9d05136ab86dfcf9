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
};

door_screen make_door_screen(int rows);

// ESC[0m ESC[H ESC[2J and the rest a fresh screen needs.
std::string screen_start(door_screen& s);

// The bytes of the cells that differ from what the caller was sent; empty when none do.
std::string changed_cells(door_screen& s, const display& screen);

// ESC[0m, the cursor shown, autowrap on: as boards expect to find the caller's terminal.
std::string screen_end(const door_screen& s);

}  // namespace loader::door
