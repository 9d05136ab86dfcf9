#pragma once
// The machine's screen drawn into a window's client area with GDI: the
// sharp scaler enlarges the 320x200 screen (or the 640x400 text screen)
// into the 4:3 letterbox on black, and only the output rows that show a
// changed source row are scaled; they are sent in one piece, from the first
// to the last. A still screen sends nothing. The CRT look (look/crt), where
// the letterbox is tall enough for it, is drawn the same way: the scan lines
// of the display rows a changed source row reaches.
#include <windows.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crt.hpp"
#include "display.hpp"
#include "letterbox.hpp"
#include "palette_cache.hpp"
#include "picture.hpp"
#include "sharp_bilinear.hpp"

namespace loader::win32 {

struct gdi_screen {
    HWND window = nullptr;
    screen_look look = screen_look::plain;  // asked for
    // The program, for the one line on stderr when the CRT look was asked for and the box is too
    // small for it; null says nothing (a screensaver has nowhere to say it).
    const char* title = nullptr;
    bool said_crt_falls_back = false;
    bool crt = false;  // the look drawn in this box
    int client_width = 0, client_height = 0;
    live::screen_rect box;
    sharp_bilinear_scaler graphics_scaler, text_scaler;
    crt_scaler graphics_crt, text_crt;  // made when first drawn in a box
    palette_cache colours;  // the palette as 0x00RRGGBB, the DIB's own order
    std::vector<std::uint32_t> source;  // the screen in colours, 320x200 or 640x400
    std::vector<std::uint32_t> output;  // the letterbox's pixels, row by row
    encoders::picture text;
    // What the window shows now.
    bool shown = false;
    video_mode shown_mode = video_mode::text;
    std::uint64_t shown_palette_generation = 0;
    std::array<std::uint8_t, screen_pixels> shown_pixels{};
    std::array<text_cell, text_columns * text_rows> shown_cells{};
};

// Draws what changed since the last call; everything after a resize or redraw_all.
void draw_screen(gdi_screen& g, const display& screen);
inline void redraw_all(gdi_screen& g) { g.shown = false; }

}  // namespace loader::win32
