#pragma once
// Shows the 320x200 palette screen on the window's own surface, scaled on the
// CPU (sharp bilinear, 4:3 letterbox on black). Only the source rows that
// changed are converted and scaled, only their output rows are sent, and a
// still screen sends nothing. Memory: the window's surface, one converted
// 320x200 screen and two scaled rows, at any window size.
// The text screen is black unless draws_text is set; then it is the
// recordings' 640x400 picture of it (encoders/picture), letterboxed the same
// way and drawn whole whenever a cell changes (its buffers made on first use).
// With the CRT look asked for (look/crt) both are drawn as scan lines where the
// box is tall enough for them, the plain look elsewhere, said once on stderr.
#include <SDL_video.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crt.hpp"
#include "display.hpp"
#include "letterbox.hpp"
#include "palette_cache.hpp"
#include "picture.hpp"
#include "screen_changes.hpp"
#include "sharp_bilinear.hpp"

namespace loader::sdl {

struct surface_presenter {
    SDL_Window* window = nullptr;
    const SDL_Surface* surface = nullptr;  // SDL makes a new one after a resize or a mode change
    int surface_width = 0, surface_height = 0;
    std::uint32_t surface_format = 0;
    live::screen_rect box;
    sharp_bilinear_scaler scaler;
    std::vector<std::uint32_t> converted;  // the screen through the colour table, 320x200
    palette_cache colours;  // in the surface's format
    bool repaint = true;  // the surface is new or the window lost its contents: bars, every row, all sent
    screen_changes changes;
    std::vector<row_run> runs;
    std::vector<SDL_Rect> rects;

    bool draws_text = false;
    encoders::picture text;                      // 640x400 indices of the 16 text colours
    std::vector<std::uint32_t> text_converted;   // the same in the surface's format
    sharp_bilinear_scaler text_scaler;

    screen_look look = screen_look::plain;  // asked for
    const char* title = "";                 // the program, for the one line when the CRT look falls back
    bool crt_drawn = false;                 // the CRT look fits the box
    bool said_crt_falls_back = false;
    crt_scaler crt, text_crt;
};

// false: SDL_GetError() tells why (no surface, or not 32 bits a pixel).
bool create_surface_presenter(surface_presenter& p, SDL_Window* window);

// After an expose, a restore or a resize: the next present draws and sends the whole window.
inline void repaint_surface(surface_presenter& p) { p.repaint = true; }

void present_on_surface(surface_presenter& p, const display& screen);

}  // namespace loader::sdl
