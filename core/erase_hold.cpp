#include "erase_hold.hpp"

#include "machine.hpp"

namespace loader {

namespace {

bool hold_or_debt(const erase_hold_state& e) { return e.holding || e.frames_owed > 0; }

}  // namespace

void release_erase_hold(machine& m) {
    erase_hold_state& e = m.erase;
    e.holding = false;
    if (e.frames_owed == 0) return;
    // The owed frames were due in the past; show them now, in order.
    while (e.frames_owed > 0) {
        e.frames_owed--;
        take_frame(m, frame_due_ns(m, m.clock.frames_taken));
    }
}

void note_drawing(machine& m) {
    m.erase.last_put_valid = false;
    if (hold_or_debt(m.erase)) release_erase_hold(m);
}

void note_block_put(machine& m, const glyph_block& block, int x, int y) {
    erase_hold_state& e = m.erase;
    const bool erase = e.last_put_valid && e.last_put_x == x && e.last_put_y == y && e.last_put_block == block;
    if (erase) {
        e.last_put_valid = false;
        e.holding = true;
        return;
    }
    if (hold_or_debt(e)) release_erase_hold(m);
    e.last_put_valid = true;
    e.last_put_block = block;
    e.last_put_x = x;
    e.last_put_y = y;
}

bool hold_frame_if_erased(machine& m) {
    erase_hold_state& e = m.erase;
    if (!e.holding) return false;
    e.frames_owed++;
    m.clock.next_frame_ns = frame_due_ns(m, m.clock.frames_taken + e.frames_owed);
    update_next_event(m);
    return true;
}

}  // namespace loader
