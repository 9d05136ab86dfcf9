#include "window_presenter.hpp"

#include <SDL.h>

#include <filesystem>

namespace loader::window {

namespace {

// Mesa's hardware drivers and NVIDIA's all go through these; without them GL
// can only be a software rasteriser, and loading one to ask costs memory.
bool gpu_device_present() {
    std::error_code ignored;
    return std::filesystem::exists("/dev/dri", ignored) || std::filesystem::exists("/dev/nvidiactl", ignored);
}

// The renderer's own name, and for GL the driver's GL_RENDERER string.
bool renders_in_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || names_software_renderer(info.name)) return true;
    if (std::string_view(info.name).rfind("opengl", 0) != 0) return false;
    using get_string_function = const unsigned char* (*)(unsigned int);
    constexpr unsigned int gl_renderer = 0x1F01;
    const auto get_string = reinterpret_cast<get_string_function>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(gl_renderer) : nullptr;
    return name && names_software_renderer(reinterpret_cast<const char*>(name));
}

bool open_surface(window_presenter& p, SDL_Window* window) {
    if (!create_surface_presenter(p.surface, window)) return false;
    p.kind = presenter_kind::surface;
    return true;
}

bool open_gpu(window_presenter& p, SDL_Window* window) {
    if (!create_presenter(p.gpu, window)) {
        destroy_presenter(p.gpu);
        return false;
    }
    p.kind = presenter_kind::gpu;
    return true;
}

}  // namespace

namespace {

bool open_kind(window_presenter& p, SDL_Window* window, presenter_kind wanted) {
    if (wanted == presenter_kind::surface) return open_surface(p, window);
    if (wanted == presenter_kind::gpu) return open_gpu(p, window);
    if (!gpu_device_present()) return open_surface(p, window) || open_gpu(p, window);
    if (open_gpu(p, window)) {
        if (!renders_in_software(p.gpu.renderer)) return true;
        destroy_presenter(p.gpu);
        p.kind = presenter_kind::automatic;
    }
    return open_surface(p, window) || open_gpu(p, window);
}

}  // namespace

bool open_presenter(window_presenter& p, SDL_Window* window, presenter_kind wanted, bool draws_text,
                    screen_look look, const char* title) {
    if (!open_kind(p, window, wanted)) return false;
    p.surface.look = p.gpu.look = look;
    p.surface.title = p.gpu.title = title;
    p.surface.draws_text = draws_text;
    p.gpu.draws_text = draws_text;
    return true;
}

void close_presenter(window_presenter& p) {
    destroy_presenter(p.gpu);
    p = window_presenter{};
}

void present(window_presenter& p, const display& screen) {
    if (p.kind == presenter_kind::surface) present_on_surface(p.surface, screen);
    if (p.kind == presenter_kind::gpu) present_screen(p.gpu, screen);
}

void present_again(window_presenter& p) {
    repaint_surface(p.surface);
    redraw_screen(p.gpu);
}

}  // namespace loader::window
