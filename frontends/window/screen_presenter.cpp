#include "screen_presenter.hpp"

#include <algorithm>
#include <cstdio>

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

// Whether to draw the CRT look in this box; says once when it was asked for and does not fit.
bool crt_in(screen_presenter& p, const live::screen_rect& box) {
    if (p.look != screen_look::crt) return false;
    if (look_drawn(p.look, box.height) == screen_look::crt) return true;
    if (!p.said_crt_falls_back) std::fprintf(stderr, "%s: --look crt: %s\n", p.title, crt_falls_back_note);
    p.said_crt_falls_back = true;
    return false;
}

// The picture (source_width x source_height, ARGB8888, in p.converted) as scan lines into the
// letterbox-sized texture: all of it when the texture or its source is new, else the rows the runs reach.
bool draw_crt(screen_presenter& p, int source_width, int source_height, const live::screen_rect& box,
              bool whole) {
    if (!p.crt_texture || p.crt.output_width != box.width || p.crt.output_height != box.height ||
        p.crt_texture_source_width != source_width) {
        if (p.crt_texture) SDL_DestroyTexture(p.crt_texture);
        p.crt_texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          box.width, box.height);
        if (!p.crt_texture) return false;
        SDL_SetTextureScaleMode(p.crt_texture, SDL_ScaleModeNearest);
        p.crt = make_crt(source_width, source_height, box.width, box.height);
        p.crt_texture_source_width = source_width;
        whole = true;
    }
    auto send = [&](int first, int last) {
        const SDL_Rect rows{0, first, box.width, last - first + 1};
        void* texels = nullptr;
        int pitch_bytes = 0;
        if (SDL_LockTexture(p.crt_texture, &rows, &texels, &pitch_bytes) != 0) return false;
        // The locked pixels start at row first: draw as though the picture began there.
        auto* origin = static_cast<std::uint32_t*>(texels) - static_cast<std::ptrdiff_t>(first) * (pitch_bytes / 4);
        crt_rows(p.crt, p.converted.data(), origin, pitch_bytes / 4, first, last);
        SDL_UnlockTexture(p.crt_texture);
        return true;
    };
    if (whole) return send(0, box.height - 1);
    for (const sdl::row_run& run : p.runs) {
        const auto [first, last] = crt_output_rows_showing(p.crt, run.top, run.bottom);
        if (first <= last && !send(first, last)) return false;
    }
    return true;
}

void copy_crt(screen_presenter& p, const live::screen_rect& box) {
    const SDL_Rect destination{box.x, box.y, box.width, box.height};
    clear_window(p);
    SDL_RenderCopy(p.renderer, p.crt_texture, nullptr, &destination);
}

// The CRT look of either screen; false when it draws nothing (a blank or hidden text screen, a failure).
bool present_crt(screen_presenter& p, const display& screen, const live::screen_rect& box, bool whole) {
    if (screen.mode == video_mode::graphics) {
        rebuild_palette_if_changed(p, screen);
        p.converted.resize(screen_pixels);
        for (std::size_t i = 0; i < screen_pixels; ++i) p.converted[i] = p.argb_palette.pixels[screen.pixels[i]];
        if (!draw_crt(p, screen_width, screen_height, box, whole)) return false;
    } else {
        if (!p.draws_text || encoders::text_screen_is_blank(screen)) return false;
        encoders::draw_text_screen(screen, p.text);
        p.converted.resize(p.text.indices.size());
        for (std::size_t i = 0; i < p.text.indices.size(); ++i)
            p.converted[i] = 0xFF000000u | p.text.colours[p.text.indices[i] & 15];
        if (!draw_crt(p, p.text.width, p.text.height, box, true)) return false;
    }
    copy_crt(p, box);
    return true;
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
    if (p.crt_texture) SDL_DestroyTexture(p.crt_texture);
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
    const bool whole = p.redraw;
    if (whole) forget_shown_screen(p.changes);
    find_changed_rows(p.changes, screen, p.runs);
    if (p.runs.empty() && !p.redraw) return;  // a still screen: no upload, no present
    p.redraw = false;
    p.shown_width = output_width;
    p.shown_height = output_height;
    const bool has_room = output_width > 0 && output_height > 0;
    const live::screen_rect box = live::letterbox_in(output_width, output_height);
    if (has_room && crt_in(p, box) && present_crt(p, screen, box, whole)) {
        SDL_RenderPresent(p.renderer);
        return;
    }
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
