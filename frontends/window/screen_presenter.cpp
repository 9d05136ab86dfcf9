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

// A source picture: the 320x200 screen or the 640x400 text screen.
struct source_texture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
};

bool fit_prescaled(screen_presenter& p, const source_texture& source, const live::screen_rect& box, int output_width,
                   int output_height) {
    const int sx = target_scale(box.width, source.width, p.largest_texture_width, output_width);
    const int sy = target_scale(box.height, source.height, p.largest_texture_height, output_height);
    if (p.prescaled && sx == p.prescale_x && sy == p.prescale_y && source.width == p.prescaled_source_width) return true;
    if (p.prescaled) SDL_DestroyTexture(p.prescaled);
    p.prescaled = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, source.width * sx,
                                    source.height * sy);
    if (!p.prescaled) return false;
    SDL_SetTextureScaleMode(p.prescaled, SDL_ScaleModeLinear);
    p.prescale_x = sx;
    p.prescale_y = sy;
    p.prescaled_source_width = source.width;
    return true;
}

// The recordings' picture of the text screen into its own texture, made on first use.
bool upload_text_screen(screen_presenter& p, const display& screen) {
    using namespace encoders;
    if (!p.text_texture) {
        p.text_texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           text_picture_width, text_picture_height);
        if (!p.text_texture) return false;
        SDL_SetTextureScaleMode(p.text_texture, SDL_ScaleModeNearest);
    }
    draw_text_screen(screen, p.text);
    void* texels = nullptr;
    int pitch_bytes = 0;
    if (SDL_LockTexture(p.text_texture, nullptr, &texels, &pitch_bytes) != 0) return false;
    const std::uint8_t* indices = p.text.indices.data();
    for (int y = 0; y < p.text.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + y * pitch_bytes);
        for (int x = 0; x < p.text.width; ++x) row[x] = 0xFF000000u | p.text.colours[indices[x]];
        indices += p.text.width;
    }
    SDL_UnlockTexture(p.text_texture);
    return true;
}

void clear_window(screen_presenter& p) {
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
}

// The target is filled before the window is cleared: some renderers keep the
// window's contents only while it is the current target.
void draw_screen(screen_presenter& p, const source_texture& source, int output_width, int output_height) {
    const live::screen_rect box = live::letterbox_in(output_width, output_height);
    const SDL_Rect destination{box.x, box.y, box.width, box.height};
    if (p.targets_supported && fit_prescaled(p, source, box, output_width, output_height)) {
        SDL_SetRenderTarget(p.renderer, p.prescaled);
        SDL_RenderCopy(p.renderer, source.texture, nullptr, nullptr);
        SDL_SetRenderTarget(p.renderer, nullptr);
        clear_window(p);
        SDL_RenderCopy(p.renderer, p.prescaled, nullptr, &destination);
    } else {
        // No render targets: smooth scaling alone still keeps rows even, only softer.
        SDL_SetTextureScaleMode(source.texture, SDL_ScaleModeLinear);
        clear_window(p);
        SDL_RenderCopy(p.renderer, source.texture, nullptr, &destination);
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
    if (p.text_texture) SDL_DestroyTexture(p.text_texture);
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
    const bool has_room = output_width > 0 && output_height > 0;
    if (screen.mode == video_mode::graphics && has_room) rebuild_palette_if_changed(p, screen);
    if (screen.mode == video_mode::graphics && has_room && upload_screen(p, screen))
        draw_screen(p, {p.screen_texture, screen_width, screen_height}, output_width, output_height);
    else if (screen.mode == video_mode::text && p.draws_text && has_room && !encoders::text_screen_is_blank(screen) &&
             upload_text_screen(p, screen))
        draw_screen(p, {p.text_texture, p.text.width, p.text.height}, output_width, output_height);
    else
        clear_window(p);
    SDL_RenderPresent(p.renderer);
}

}  // namespace loader::window
