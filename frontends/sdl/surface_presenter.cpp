#include "surface_presenter.hpp"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstring>


namespace loader::sdl {

namespace {

void fit_surface(surface_presenter& p, const SDL_Surface* surface) {
    if (surface == p.surface && surface->w == p.surface_width && surface->h == p.surface_height &&
        surface->format->format == p.surface_format)
        return;
    p.surface = surface;
    p.surface_width = surface->w;
    p.surface_height = surface->h;
    p.surface_format = surface->format->format;
    p.box = live::letterbox_in(surface->w, surface->h);
    p.crt_drawn = look_drawn(p.look, p.box.height) == screen_look::crt;
    if (p.crt_drawn) {
        p.crt = make_crt(screen_width, screen_height, p.box.width, p.box.height, surface->format->Rshift / 8);
    } else {
        p.scaler = make_sharp_bilinear(screen_width, screen_height, p.box.width, p.box.height);
        if (p.look == screen_look::crt && !p.said_crt_falls_back) {
            std::fprintf(stderr, "%s: --look crt: %s\n", p.title, crt_falls_back_note);
            p.said_crt_falls_back = true;
        }
    }
    p.repaint = true;
    p.colours.valid = false;
}

void map_colours_if_changed(surface_presenter& p, const SDL_Surface* surface, const display& screen) {
    refresh_palette_cache(p.colours, screen, [surface](std::uint32_t rgb) {
        return SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
    });
}

void convert_rows(surface_presenter& p, const display& screen, int top, int bottom) {
    for (int i = top * screen_width; i < (bottom + 1) * screen_width; ++i)
        p.converted[static_cast<std::size_t>(i)] = p.colours.pixels[screen.pixels[static_cast<std::size_t>(i)]];
}

// Scales the changed runs into the letterbox and notes the rectangles to send.
void draw_runs(surface_presenter& p, SDL_Surface* surface) {
    const std::ptrdiff_t pitch_pixels = surface->pitch / 4;
    std::uint32_t* origin = static_cast<std::uint32_t*>(surface->pixels) + p.box.y * pitch_pixels + p.box.x;
    p.rects.clear();
    for (const row_run& run : p.runs) {
        const auto [first, last] = p.crt_drawn ? crt_output_rows_showing(p.crt, run.top, run.bottom)
                                               : output_rows_showing(p.scaler, run.top, run.bottom);
        if (first > last) continue;
        if (p.crt_drawn)
            crt_rows(p.crt, p.converted.data(), origin, pitch_pixels, first, last);
        else
            scale_rows(p.scaler, p.converted.data(), origin, pitch_pixels, first, last);
        p.rects.push_back({p.box.x, p.box.y + first, p.box.width, last - first + 1});
    }
}

// The text screen whole into the letterbox, from the picture the recordings make of it.
void draw_text_screen(surface_presenter& p, SDL_Surface* surface, const display& screen) {
    encoders::draw_text_screen(screen, p.text);
    const int width = p.text.width, height = p.text.height;
    std::array<std::uint32_t, encoders::text_colour_count> colours{};
    for (int c = 0; c < encoders::text_colour_count; ++c) {
        const encoders::colour_rgb8 rgb = p.text.colours[static_cast<std::size_t>(c)];
        colours[static_cast<std::size_t>(c)] =
            SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
    }
    p.text_converted.resize(p.text.indices.size());
    for (std::size_t i = 0; i < p.text.indices.size(); ++i) p.text_converted[i] = colours[p.text.indices[i] & 15];
    const std::ptrdiff_t pitch_pixels = surface->pitch / 4;
    std::uint32_t* origin = static_cast<std::uint32_t*>(surface->pixels) + p.box.y * pitch_pixels + p.box.x;
    if (p.crt_drawn) {
        if (p.text_crt.source_width != width || p.text_crt.output_width != p.box.width ||
            p.text_crt.output_height != p.box.height)
            p.text_crt = make_crt(width, height, p.box.width, p.box.height, surface->format->Rshift / 8);
        crt_picture(p.text_crt, p.text_converted.data(), origin, pitch_pixels);
        return;
    }
    if (p.text_scaler.source_width != width || p.text_scaler.output_width != p.box.width ||
        p.text_scaler.output_height != p.box.height)
        p.text_scaler = make_sharp_bilinear(width, height, p.box.width, p.box.height);
    scale_picture(p.text_scaler, p.text_converted.data(), origin, pitch_pixels);
}

}  // namespace

bool create_surface_presenter(surface_presenter& p, SDL_Window* window) {
    // Without this SDL puts the surface through a renderer, GL included.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return false;
    if (surface->format->BytesPerPixel != 4) {
        SDL_SetError("the window surface has %d bytes a pixel, not 4", surface->format->BytesPerPixel);
        return false;
    }
    const screen_look look = p.look;
    const char* title = p.title;
    p = surface_presenter{};
    p.look = look;  // set before, by the front end
    p.title = title;
    p.window = window;
    p.converted.assign(screen_pixels, 0);
    return true;
}

void present_on_surface(surface_presenter& p, const display& screen) {
    SDL_Surface* surface = SDL_GetWindowSurface(p.window);  // a new one after a resize
    if (!surface || surface->format->BytesPerPixel != 4 || surface->w <= 0 || surface->h <= 0) return;
    fit_surface(p, surface);
    if (p.repaint) forget_shown_screen(p.changes);
    find_changed_rows(p.changes, screen, p.runs);
    if (p.runs.empty()) return;  // a still screen sends nothing

    const bool whole = p.repaint || screen.mode != video_mode::graphics;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        p.repaint = true;  // nothing drawn: all of it next time
        return;
    }
    if (whole) SDL_FillRect(surface, nullptr, 0);
    if (screen.mode == video_mode::graphics) {
        map_colours_if_changed(p, surface, screen);
        for (const row_run& run : p.runs) convert_rows(p, screen, run.top, run.bottom);
        draw_runs(p, surface);
    } else if (p.draws_text && p.box.width > 0 && p.box.height > 0 && !encoders::text_screen_is_blank(screen)) {
        draw_text_screen(p, surface, screen);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole)
        SDL_UpdateWindowSurface(p.window);
    else if (!p.rects.empty())
        SDL_UpdateWindowSurfaceRects(p.window, p.rects.data(), static_cast<int>(p.rects.size()));
    p.repaint = false;
}

}  // namespace loader::sdl
