#include "fps_overlay.hpp"

#include <SDL.h>

#include <algorithm>

#include "font_8x8.hpp"

namespace loader::saver {

namespace {

constexpr int glyph_size = 8;
// One font pixel a window pixel up to 400 rows, then larger.
constexpr int rows_per_scale_step = 400;

bool rows_meet(const SDL_Rect& a, const SDL_Rect& b) { return a.y < b.y + b.h && b.y < a.y + a.h; }

}  // namespace

bool overlay_overwritten(const fps_overlay& overlay, const sdl::surface_presenter& presenter, bool whole) {
    if (presenter.runs.empty()) return false;  // nothing was sent
    if (whole || presenter.surface_width != overlay.surface_width || presenter.surface_height != overlay.surface_height)
        return true;
    return std::any_of(presenter.rects.begin(), presenter.rects.end(),
                       [&](const SDL_Rect& sent) { return rows_meet(sent, overlay.box); });
}

void show_fps(fps_overlay& overlay, SDL_Window* window, const std::string& text) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    const int scale = std::max(1, surface->h / rows_per_scale_step);
    const int margin = glyph_size * scale / 2;
    const int width = static_cast<int>(text.size()) * glyph_size * scale + 2 * margin;
    const int height = glyph_size * scale + 2 * margin;
    SDL_Rect box{margin, surface->h - height - margin, width, height};
    SDL_Rect on_surface{0, 0, surface->w, surface->h};
    if (!SDL_IntersectRect(&box, &on_surface, &box)) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    SDL_FillRect(surface, &box, SDL_MapRGB(surface->format, 0, 0, 0));
    const std::uint32_t white = SDL_MapRGB(surface->format, 255, 255, 255);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& rows = glyph_rows(static_cast<unsigned char>(text[i]));
        const int left = box.x + margin + static_cast<int>(i) * glyph_size * scale;
        for (int row = 0; row < glyph_size; ++row)
            for (int column = 0; column < glyph_size; ++column) {
                // The font's high bit is the glyph's left column.
                if (!(rows[static_cast<std::size_t>(row)] & (0x80 >> column))) continue;
                SDL_Rect dot{left + column * scale, box.y + margin + row * scale, scale, scale};
                SDL_FillRect(surface, &dot, white);
            }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurfaceRects(window, &box, 1);
    overlay.box = box;
    overlay.surface_width = surface->w;
    overlay.surface_height = surface->h;
}

}  // namespace loader::saver
