// Preloaded into a window program by bench/window_start_bench.py: notes the
// time of the first present (window surface or renderer), measured on
// CLOCK_MONOTONIC from the moment the bench started the process.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool noted = false;

long long since_start_ns() {
    const char* started = std::getenv("LOADER_BENCH_STARTED_NS");
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - (started ? std::atoll(started) : 0);
}

void note_first_present() {
    if (noted) return;
    noted = true;
    const char* started = std::getenv("LOADER_BENCH_STARTED_NS");
    const char* into = std::getenv("LOADER_BENCH_FIRST_PRESENT_FILE");
    if (!started || !into) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long now_ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (std::FILE* f = std::fopen(into, "w")) {
        std::fprintf(f, "%lld\n", now_ns - std::atoll(started));
        std::fclose(f);
    }
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// With LOADER_BENCH_PHASES set, where the time before the first present goes, on stderr.
int SDL_Init(Uint32 flags) {
    static auto next = real<int (*)(Uint32)>("SDL_Init");
    const long long before = since_start_ns();
    const int result = next(flags);
    if (std::getenv("LOADER_BENCH_PHASES"))
        std::fprintf(stderr, "SDL_Init from %.1f ms to %.1f ms\n", before / 1e6, since_start_ns() / 1e6);
    return result;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    static auto next = real<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    const long long before = since_start_ns();
    SDL_Window* result = next(title, x, y, w, h, flags);
    if (std::getenv("LOADER_BENCH_PHASES"))
        std::fprintf(stderr, "SDL_CreateWindow from %.1f ms to %.1f ms\n", before / 1e6, since_start_ns() / 1e6);
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static auto next = real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    note_first_present();
    return result;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static auto next = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = next(window);
    note_first_present();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    next(renderer);
    note_first_present();
}

}
