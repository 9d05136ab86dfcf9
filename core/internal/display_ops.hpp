#pragma once
// The drawing operations the loaders use: a 320x200 screen of 256 palette
// colours with a 40x25 grid of 8x8 text cells, and the 80x25 text screen.
#include <string_view>

#include "costs.hpp"
#include "machine.hpp"
#include "vga_palette.hpp"

namespace loader {

void enter_graphics_mode(machine& m);
void clear_screen(machine& m);
void set_palette_entry(machine& m, int index, int red, int green, int blue);
void fill_box(machine& m, int x1, int y1, int x2, int y2, int colour);
void draw_line(machine& m, int x1, int y1, int x2, int y2, int colour);
void plot(machine& m, int x, int y, int colour);
int pixel_at(machine& m, int x, int y);
void set_text_colour(machine& m, int colour);
void set_cursor(machine& m, int row, int column);
void write_text(machine& m, std::string_view text, bool end_line);
glyph_block capture_block(machine& m, int x1, int y1, int x2, int y2);
void xor_block(machine& m, const glyph_block& block, int x, int y);
// xor_block twice at one place: the glyph shown, then erased. Inline: most of
// a run is these pairs, and most pass no frame or key; then the screen ends
// as it was and only the clock, the counts and the hold move.
inline void xor_block_and_erase(machine& m, const glyph_block& block, int x, int y) {
    const std::int64_t target_ns = m.clock.now_ns + 2 * cost_ns::block_put;
    if (next_event_ns(m) > target_ns && note_unseen_put_and_erase(m.erase)) {
        m.counts.block_puts += 2;
        m.clock.now_ns = target_ns;
        return;
    }
    xor_block(m, block, x, y);
    xor_block(m, block, x, y);
}
void enter_text_mode(machine& m);

}  // namespace loader
