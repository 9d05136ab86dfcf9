#pragma once
// The erase hold: a moving glyph is drawn, erased and drawn again one place
// on by exclusive-or, so a frame taken right after an erase would show the
// glyph gone. An erase is the same block put again at the same place; any
// frame that falls due while one stands is held back and shown after the next
// drawing, so every frame shows the moving glyph whole.
#include <cstdint>

#include "display.hpp"

namespace loader {

struct machine;

struct erase_hold_state {
    bool last_put_valid = false;  // the last drawing was this block put
    glyph_block last_put_block;
    int last_put_x = 0, last_put_y = 0;
    bool holding = false;         // an erase stands
    int frames_owed = 0;          // frames that fell due during it
};

// A block put at (x, y): either an erase, which starts a hold, or a draw.
void note_block_put(machine& m, const glyph_block& block, int x, int y);
// A put and its erase at one place that no frame sees: what note_block_put
// twice would leave, when that is sure without comparing blocks (no earlier
// put stands to be erased, no frame owed). False: nothing done, put them one
// by one. Inline: it is asked for nearly every put.
inline bool note_unseen_put_and_erase(erase_hold_state& e) {
    if (e.last_put_valid || e.frames_owed > 0) return false;
    // The put would end a hold without a frame, its erase would start one.
    e.holding = true;
    return true;
}
// Any other drawing: ends a hold and shows the frames it owed.
void note_drawing(machine& m);
// Before a timed wait: the screen stands still, so owed frames go out first.
void release_erase_hold(machine& m);

// The clock asks whether a frame falling due now must wait; if so it is owed.
bool hold_frame_if_erased(machine& m);

}  // namespace loader
