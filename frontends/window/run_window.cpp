#include "run_window.hpp"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame_pacer.hpp"
#include "screen_presenter.hpp"
#include "stop_signals.hpp"
#include "text_output.hpp"
#include "time_of_day.hpp"
#include "video_driver.hpp"
#include "window_keys.hpp"

namespace loader::window {

namespace {

// Under Xvfb (and some drivers) the refresh rate reads 0.
constexpr int fallback_refresh_hz = 60;

struct window_session {
    SDL_Window* window = nullptr;
    screen_presenter presenter;
    frame_pacer pacer;
    bool window_closed = false;
};

bool stop_wanted(const window_session& s) { return s.window_closed || stop_signal_number != 0; }

SDL_Window* create_loader_window(const char* title) {
    // The default size fills about 80% of the desktop's height at 4:3.
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    int height = usable.h * 8 / 10;
    int width = height * 4 / 3;
    if (width > usable.w * 9 / 10) {
        width = usable.w * 9 / 10;
        height = width * 3 / 4;
    }
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window) SDL_SetWindowMinimumSize(window, screen_width, screen_height * 6 / 5);
    return window;
}

int refresh_rate_hz(SDL_Window* window) {
    SDL_DisplayMode mode{};
    const int display_index = SDL_GetWindowDisplayIndex(window);
    if (display_index < 0 || SDL_GetCurrentDisplayMode(display_index, &mode) != 0 || mode.refresh_rate <= 0)
        return fallback_refresh_hz;
    return mode.refresh_rate;
}

void toggle_fullscreen(SDL_Window* window) {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Keys go down at the frame's virtual time.
void handle_events(window_session& s, machine& m) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) s.window_closed = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) s.window_closed = true;
        if (event.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& keysym = event.key.keysym;
        const key_action action = action_for_key_down(keysym.sym, keysym.scancode, keysym.mod);
        if (action.effect == key_effect::core_key) press_key(m, action.pressed);
        if (action.effect == key_effect::toggle_fullscreen && !event.key.repeat) toggle_fullscreen(s.window);
    }
}

bool window_on_screen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

// Sleeps until about 1 ms before the frame is due, then shows it. A
// minimised window keeps the timeline and the sleeps, without presents.
void show_frame(window_session& s, machine& m, const frame_view& frame) {
    const std::uint64_t deadline_counts = frame_deadline_counts(s.pacer, frame.time_ns, SDL_GetPerformanceCounter());
    while (!stop_wanted(s)) {
        const std::uint32_t sleep_ms = sleep_ms_before(s.pacer, deadline_counts, SDL_GetPerformanceCounter());
        if (sleep_ms == 0) break;
        SDL_Delay(sleep_ms);
    }
    handle_events(s, m);
    if (stop_wanted(s)) {
        m.stop_requested = true;
        return;
    }
    if (too_late_to_show(s.pacer, deadline_counts, SDL_GetPerformanceCounter())) return;
    if (window_on_screen(s.window)) present_screen(s.presenter, *frame.screen);
}

void close_window(window_session& s) {
    destroy_presenter(s.presenter);
    if (s.window) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_Quit();
}

void write_text_screen(const display& screen) {
    const std::string text = isatty(STDOUT_FILENO) ? text_screen_ansi(screen) : text_screen_plain(screen);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int run_window(const char* title, void (*program)(machine&)) {
    // Our own handlers: SDL's would turn SIGINT into a quit event only.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    install_stop_signal_handlers();

    window_session s;
    std::string why_not;
    if (!start_video_on_a_display(why_not)) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", title, why_not.c_str());
        return 1;
    }
    s.window = create_loader_window(title);
    if (!s.window || !create_presenter(s.presenter, s.window)) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", title, SDL_GetError());
        close_window(s);
        return 1;
    }
    const int frame_rate_hz = refresh_rate_hz(s.window);
    s.pacer = make_frame_pacer(SDL_GetPerformanceFrequency(), frame_rate_hz);

    machine m;
    machine_settings settings;
    settings.start_time_of_day_cs = local_time_of_day_cs();
    settings.frame_rate_hz = frame_rate_hz;
    settings.sink = [&s](machine& running, const frame_view& frame) { show_frame(s, running, frame); };
    start_machine(m, std::move(settings));

    run_program(m, program);
    close_window(s);
    // A stop asked for on the last frame still wins: the user wanted out.
    if (m.stop_requested) return stop_signal_number != 0 ? 128 + stop_signal_number : 0;
    write_text_screen(m.screen);
    return m.exit_status;
}

}  // namespace loader::window
