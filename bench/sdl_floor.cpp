// The floor for the window benchmark: a bare SDL2 program showing a 320x200
// picture that changes every frame, the way any SDL2 program would: SDL's
// default renderer, one streaming texture, nearest scaling straight to the
// 4:3 letterbox, no render target. Same window size, letterbox and frame
// pacing as EFHC (the shared arithmetic, which costs nothing).
// Runs until its window is closed or it is killed.
//
//   sdl_floor [--window WIDTHxHEIGHT | --fullscreen]
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "letterbox.hpp"

namespace {

constexpr int width = 320;
constexpr int height = 200;

std::uint64_t deadline_after(std::uint64_t start_counts, std::uint64_t frequency, std::int64_t frame, int rate_hz) {
    return start_counts + static_cast<std::uint64_t>(static_cast<unsigned __int128>(frame) * frequency / rate_hz);
}

SDL_Rect letterbox_in(SDL_Renderer* renderer) {
    int output_width = 0, output_height = 0;
    SDL_GetRendererOutputSize(renderer, &output_width, &output_height);
    const loader::live::screen_rect r = loader::live::letterbox_in(output_width, output_height);
    return {r.x, r.y, r.width, r.height};
}

}  // namespace

int main(int argc, char** argv) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
        return 1;
    }
    // EFHC's default: about 80% of the desktop's height at 4:3.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const loader::live::screen_rect by_default = loader::live::default_window_in(usable.w, usable.h);
    int window_width = by_default.width, window_height = by_default.height;
    std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (argc == 2 && std::strcmp(argv[1], "--fullscreen") == 0) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0 &&
        std::sscanf(argv[2], "%dx%d", &window_width, &window_height) != 2) {
        std::fprintf(stderr, "sdl_floor: --window WIDTHxHEIGHT\n");
        return 2;
    }
    SDL_Window* window = SDL_CreateWindow("sdl_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                          window_height, flags);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "sdl_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode mode{};
    SDL_GetCurrentDisplayMode(0, &mode);
    const int rate_hz = mode.refresh_rate > 0 ? mode.refresh_rate : 60;

    SDL_Texture* screen = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    SDL_SetTextureScaleMode(screen, SDL_ScaleModeNearest);

    const std::uint64_t frequency = SDL_GetPerformanceFrequency();
    const std::uint64_t start_counts = SDL_GetPerformanceCounter();
    for (std::int64_t frame = 0;; ++frame) {
        const std::uint64_t deadline = deadline_after(start_counts, frequency, frame, rate_hz);
        for (;;) {
            const std::uint64_t now = SDL_GetPerformanceCounter();
            const std::uint64_t wake = deadline - frequency / 1000;
            if (now >= wake || (wake - now) * 1000 / frequency == 0) break;
            SDL_Delay(static_cast<Uint32>((wake - now) * 1000 / frequency));
        }
        SDL_Event event;
        while (SDL_PollEvent(&event))
            if (event.type == SDL_QUIT) return 0;

        void* texels = nullptr;
        int pitch = 0;
        SDL_LockTexture(screen, nullptr, &texels, &pitch);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + y * pitch);
            for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | static_cast<std::uint32_t>((x + y + frame) & 0xFF);
        }
        SDL_UnlockTexture(screen);
        const SDL_Rect letterbox = letterbox_in(renderer);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, screen, nullptr, &letterbox);
        SDL_RenderPresent(renderer);
    }
}
