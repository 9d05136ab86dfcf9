#pragma once
// What a loader draws on and a front end shows: the 320x200 palette screen
// (VGA mode 13h) and the 80x25 text screen (VGA mode 3).
#include <array>
#include <cstdint>
#include <vector>

namespace loader {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_pixels = screen_width * screen_height;
// The screen's height as a CRT showed it, pixels 5 wide to 6 high: 4:3 at 320 wide.
inline constexpr int screen_height_at_4_3 = screen_width * 3 / 4;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int graphics_text_columns = 40;

// VGA's refresh rate in mode 13h: 25.175 MHz / (800 x 449) lines.
inline constexpr double vga_frame_rate_hz = 70.086;

struct rgb6 {
    std::uint8_t red = 0, green = 0, blue = 0;  // DAC levels 0..63
    bool operator==(const rgb6&) const = default;
};

struct text_cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 7;  // low nibble: colour on black
    bool operator==(const text_cell&) const = default;
};

enum class video_mode : std::uint8_t { graphics = 0x13, text = 0x03 };

struct glyph_block {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row from the top
    bool operator==(const glyph_block&) const = default;
};

struct display {
    video_mode mode = video_mode::text;
    std::array<std::uint8_t, screen_pixels> pixels{};
    std::array<rgb6, 256> palette{};
    std::uint64_t palette_generation = 0;  // bumped on every palette change
    // Bumped for a row whenever a drawing may have changed its pixels, so a
    // front end can tell the rows it has already seen.
    std::array<std::uint64_t, screen_height> row_generation{};
    int text_colour = 7;
    int cursor_row = 1;     // 1-based
    int cursor_column = 1;  // 1-based; one past the last column means "wrap on next"
    std::array<text_cell, text_columns * text_rows> cells{};
};

}  // namespace loader
