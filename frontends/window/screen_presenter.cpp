#include "screen_presenter.hpp"

#include <algorithm>

#include "letterbox.hpp"

namespace loader::window {

namespace {

void rebuild_palette_if_changed(screen_presenter& p, const display& screen) {
    refresh_palette_cache(p.argb_palette, screen, [](std::uint32_t rgb) { return 0xFF000000u | rgb; });
}

bool upload_screen(screen_presenter& p, const display& screen) {
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(p.screen_texture, nullptr, &texels, &pitch_bytes) != 0) return false;
    const std::uint8_t* indices = screen.pixels.data();
    for (int y = 0; y < screen_height; ++y) {
        // The pitch may be wider than a row.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + y * pitch_bytes);
        for (int x = 0; x < screen_width; ++x) row[x] = p.argb_palette.pixels[indices[x]];
        indices += screen_width;
    }
    SDL_UnlockTexture(p.screen_texture);
    return true;
}

// The render target at the whole-number scale that first covers the letterbox,
// one step less where that would be larger than the window: its memory stays
// within the window's own.
int target_scale(int shown, int source, int largest_texture, int output) {
    const int largest = std::max(1, std::min(largest_texture, output) / source);
    return live::prescale_factor(shown, source, largest);
}

bool fit_prescaled(screen_presenter& p, const live::screen_rect& box, int output_width, int output_height) {
    const int sx = target_scale(box.width, screen_width, p.largest_texture_width, output_width);
    const int sy = target_scale(box.height, screen_height, p.largest_texture_height, output_height);
    if (p.prescaled && sx == p.prescale_x && sy == p.prescale_y) return true;
    if (p.prescaled) SDL_DestroyTexture(p.prescaled);
    p.prescaled = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, screen_width * sx,
                                    screen_height * sy);
    if (!p.prescaled) return false;
    SDL_SetTextureScaleMode(p.prescaled, SDL_ScaleModeLinear);
    p.prescale_x = sx;
    p.prescale_y = sy;
    return true;
}

void clear_window(screen_presenter& p) {
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
}

// The target is filled before the window is cleared: some renderers keep the
// window's contents only while it is the current target.
void draw_screen(screen_presenter& p, int output_width, int output_height) {
    const live::screen_rect box = live::letterbox_in(output_width, output_height);
    const SDL_Rect destination{box.x, box.y, box.width, box.height};
    if (p.targets_supported && fit_prescaled(p, box, output_width, output_height)) {
        SDL_SetRenderTarget(p.renderer, p.prescaled);
        SDL_RenderCopy(p.renderer, p.screen_texture, nullptr, nullptr);
        SDL_SetRenderTarget(p.renderer, nullptr);
        clear_window(p);
        SDL_RenderCopy(p.renderer, p.prescaled, nullptr, &destination);
    } else {
        // No render targets: smooth scaling alone still keeps rows even, only softer.
        SDL_SetTextureScaleMode(p.screen_texture, SDL_ScaleModeLinear);
        clear_window(p);
        SDL_RenderCopy(p.renderer, p.screen_texture, nullptr, &destination);
    }
}

}  // namespace

bool create_presenter(screen_presenter& p, SDL_Window* window) {
    // Vsync where offered keeps frames tear-free; pacing does not depend on it.
    p.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!p.renderer) p.renderer = SDL_CreateRenderer(window, -1, 0);
    if (!p.renderer) return false;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(p.renderer, &info);
    p.largest_texture_width = info.max_texture_width > 0 ? info.max_texture_width : 4096;
    p.largest_texture_height = info.max_texture_height > 0 ? info.max_texture_height : 4096;
    p.targets_supported = SDL_RenderTargetSupported(p.renderer);
    p.screen_texture =
        SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!p.screen_texture) return false;
    SDL_SetTextureScaleMode(p.screen_texture, SDL_ScaleModeNearest);
    return true;
}

void destroy_presenter(screen_presenter& p) {
    if (p.prescaled) SDL_DestroyTexture(p.prescaled);
    if (p.screen_texture) SDL_DestroyTexture(p.screen_texture);
    if (p.renderer) SDL_DestroyRenderer(p.renderer);
    p = screen_presenter{};
}

void present_screen(screen_presenter& p, const display& screen) {
    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(p.renderer, &output_width, &output_height);
    if (output_width != p.shown_width || output_height != p.shown_height) p.redraw = true;
    find_changed_rows(p.changes, screen, p.runs);
    if (p.runs.empty() && !p.redraw) return;  // a still screen: no upload, no present
    p.redraw = false;
    p.shown_width = output_width;
    p.shown_height = output_height;
    const bool drawable = screen.mode == video_mode::graphics && output_width > 0 && output_height > 0;
    if (drawable) rebuild_palette_if_changed(p, screen);
    if (drawable && upload_screen(p, screen))
        draw_screen(p, output_width, output_height);
    else
        clear_window(p);
    SDL_RenderPresent(p.renderer);
}

}  // namespace loader::window
