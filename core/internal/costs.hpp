#pragma once
// What each operation of the machine costs in virtual time. A modern CPU does
// the drawing and the counting loops in no time at all, so the pace of the
// animation comes from this table alone. The figures are chosen so the scene
// moves as it did on the board's own machines; README.md lists the pace they
// give.
#include <cstdint>

namespace loader::cost_ns {

inline constexpr std::int64_t block_put = 450'000;       // xor_block of the 8x9 glyph block
inline constexpr std::int64_t block_capture = 150'000;   // capture_block
inline constexpr std::int64_t plot = 60'000;
inline constexpr std::int64_t pixel_read = 40'000;       // pixel_at
inline constexpr std::int64_t line = 2'000'000;          // draw_line, any length
inline constexpr std::int64_t box = 18'000'000;          // fill_box, any size
inline constexpr std::int64_t character = 200'000;       // one character of write_text
inline constexpr std::int64_t delay_step = 35'000;       // one step of delay_steps
inline constexpr std::int64_t random_draw = 80'000;      // random_unit
inline constexpr std::int64_t keyboard_poll = 10'000;    // poll_key
inline constexpr std::int64_t palette_entry = 20'000;    // set_palette_entry
inline constexpr std::int64_t mode_switch = 30'000'000;  // enter_graphics_mode, enter_text_mode
inline constexpr std::int64_t screen_clear = 18'000'000; // clear_screen
inline constexpr std::int64_t small_call = 5'000;        // set_cursor, set_text_colour, seeding

}  // namespace loader::cost_ns
