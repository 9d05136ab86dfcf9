#pragma once
// Shows the machine's 320x200 palette screen in the window, crisp at any
// size: the index buffer goes through a 256-entry colour table into a
// streaming texture, is enlarged by a whole number with nearest sampling into
// a render target, and that is scaled smoothly to the letterbox ("sharp
// bilinear"). Rows and columns then stay even at every window size. The
// target is never larger than the window. A still screen is not re-sent.
// The CRT look (look/crt), where the letterbox is tall enough for it, is drawn
// on the CPU into a streaming texture the letterbox's size, only the rows a
// changed source row reaches, and copied to the window one to one.
#include <SDL_render.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crt.hpp"
#include "display.hpp"
#include "palette_cache.hpp"
#include "picture.hpp"
#include "screen_changes.hpp"

namespace loader::window {

struct screen_presenter {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;  // 320x200 ARGB8888, streaming
    SDL_Texture* prescaled = nullptr;       // render target, prescale_x by prescale_y times the screen
    bool targets_supported = false;
    int prescale_x = 0, prescale_y = 0;
    int largest_texture_width = 0, largest_texture_height = 0;

    // The palette as ARGB8888, rebuilt when the display's palette generation moves.
    palette_cache argb_palette;

    sdl::screen_changes changes;
    std::vector<sdl::row_run> runs;
    int shown_width = 0, shown_height = 0;
    bool redraw = true;  // after an expose or resize

    // The text screen as the recordings draw it (640x400), when asked for.
    bool draws_text = false;
    SDL_Texture* text_texture = nullptr;  // 640x400 ARGB8888, streaming, made on first use
    encoders::picture text;
    int prescaled_source_width = 0;       // the source the render target was sized for

    screen_look look = screen_look::plain;  // asked for
    const char* title = "";                 // the program, for the one line when the CRT look falls back
    bool said_crt_falls_back = false;
    SDL_Texture* crt_texture = nullptr;     // the letterbox's size, ARGB8888, streaming
    int crt_texture_source_width = 0;       // the picture it holds: 320 or 640 wide
    crt_scaler crt;
    std::vector<std::uint32_t> converted;   // the source picture through the colour table
};

// false: SDL_GetError() tells why.
bool create_presenter(screen_presenter& p, SDL_Window* window);
void destroy_presenter(screen_presenter& p);

// The graphics screen in the letterbox on black; the text screen the same
// way when draws_text is set, else as black (it goes to the terminal).
// Nothing is uploaded or presented when the screen has not changed since the
// last present, unless redraw_screen was called.
void present_screen(screen_presenter& p, const display& screen);
inline void redraw_screen(screen_presenter& p) { p.redraw = true; }

}  // namespace loader::window
