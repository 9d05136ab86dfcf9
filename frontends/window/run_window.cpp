#include "run_window.hpp"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "display_loss.hpp"
#include "letterbox.hpp"
#include "live_run.hpp"
#include "refresh_rate.hpp"
#include "stop_signals.hpp"
#include "text_screen_hold.hpp"
#include "time_of_day.hpp"
#include "video_driver.hpp"
#include "window_keys.hpp"
#include "window_presenter.hpp"

namespace loader::window {

namespace {

struct window_session {
    SDL_Window* window = nullptr;
    window_presenter presenter;
    bool window_closed = false;
};

window_size default_window_size() {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const live::screen_rect size = live::default_window_in(usable.w, usable.h);
    return {size.width, size.height};
}

SDL_Window* create_loader_window(const char* title, const window_settings& options) {
    // The size is also the one Alt+Enter returns to from fullscreen.
    window_size size = options.size ? *options.size : default_window_size();
    SDL_Rect usable{0, 0, 0, 0};
    if (options.size && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // A window larger than the desktop would hang off its edge.
        const live::screen_rect fitted =
            live::window_fitted(size.width, size.height, usable.w, usable.h, min_window_width, min_window_height);
        if (fitted.width != size.width || fitted.height != size.height) {
            std::fprintf(stderr, "%s: --window %dx%d does not fit the desktop's work area; opening %dx%d\n", title,
                         size.width, size.height, fitted.width, fitted.height);
            size = {fitted.width, fitted.height};
        }
    }
    std::uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height, flags);
    if (window) SDL_SetWindowMinimumSize(window, screen_width, screen_height_at_4_3);
    return window;
}

// SDL copies the pixels into the window's own icon property.
void set_window_icon(SDL_Window* window, const window_icon& icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgb), icon.width,
                                                              icon.height, 24, icon.width * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface) return;  // an icon is not worth failing over
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

void toggle_fullscreen(SDL_Window* window) {
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// The window's contents were lost or its size changed: it needs everything sent again.
bool shows_the_window_anew(std::uint8_t window_event) {
    switch (window_event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return true;
        default:
            return false;
    }
}

// Keys go down at the frame's virtual time. false: the window was closed.
bool handle_events(window_session& s, key_input& input) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) s.window_closed = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) s.window_closed = true;
        if (event.type == SDL_WINDOWEVENT && shows_the_window_anew(event.window.event)) present_again(s.presenter);
        if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) present_again(s.presenter);
        if (event.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& keysym = event.key.keysym;
        const key_action action = action_for_key_down(keysym.sym, keysym.scancode, keysym.mod);
        if (action.effect == key_effect::core_key) input.press(action.pressed);
        if (action.effect == key_effect::toggle_fullscreen && !event.key.repeat) toggle_fullscreen(s.window);
    }
    return !s.window_closed;
}

bool window_on_screen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

// On the text screen: a keystroke or a click dismisses it, closing the window ends at once.
live::hold_input text_screen_events(window_session& s) {
    live::hold_input answer = live::hold_input::nothing;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) return live::hold_input::closed;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return live::hold_input::closed;
        if (event.type == SDL_WINDOWEVENT && shows_the_window_anew(event.window.event)) present_again(s.presenter);
        if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) present_again(s.presenter);
        if (event.type == SDL_MOUSEBUTTONDOWN) answer = live::hold_input::dismissed;
        if (event.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& keysym = event.key.keysym;
        const key_action action = action_for_key_down(keysym.sym, keysym.scancode, keysym.mod);
        if (action.effect == key_effect::toggle_fullscreen && !event.key.repeat) toggle_fullscreen(s.window);
        if (ends_text_screen(action, event.key.repeat != 0)) answer = live::hold_input::dismissed;
    }
    return answer;
}

live::hold_end hold_text_screen(window_session& s, const display& screen) {
    live::text_screen_host host;
    host.counts_per_second = SDL_GetPerformanceFrequency();
    host.read_counter = [] { return SDL_GetPerformanceCounter(); };
    host.sleep_ms = [](std::uint32_t ms) { SDL_Delay(ms); };
    host.poll = [&s] { return text_screen_events(s); };
    host.show = [&s, &screen] {
        if (window_on_screen(s.window)) present(s.presenter, screen);
    };
    return live::hold_text_screen(host);
}

void close_window(window_session& s) {
    close_presenter(s.presenter);
    if (s.window) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_Quit();
}

}  // namespace

window_result run_window(const loader_program& program, const window_settings& settings) {
    const char* title = program.name.data();
    // Our own handlers: SDL's would turn SIGINT into a quit event only.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    live::install_stop_signal_handlers();

    window_session s;
    window_result result;
    if (!start_video_on_a_display(result.why_no_display)) {
        SDL_Quit();
        result.no_display = true;
        result.exit_status = 1;
        return result;
    }
    sdl::end_quietly_on_display_loss(title);
    s.window = create_loader_window(title, settings);
    if (s.window && settings.icon) set_window_icon(s.window, *settings.icon);
    if (!s.window || !open_presenter(s.presenter, s.window, settings.presenter, settings.show_text_screen,
                                         settings.look.value_or(screen_look::plain), title)) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", title, SDL_GetError());
        close_window(s);
        result.exit_status = 1;
        return result;
    }
    live::live_front_end front_end;
    front_end.counts_per_second = SDL_GetPerformanceFrequency();
    front_end.read_counter = [] { return SDL_GetPerformanceCounter(); };
    front_end.sleep_ms = [](std::uint32_t ms) { SDL_Delay(ms); };
    front_end.poll_input = [&s](key_input& input) { return handle_events(s, input); };
    // A minimised window keeps the timeline and the sleeps, without presents.
    front_end.present = [&s](const display& screen) {
        if (window_on_screen(s.window)) present(s.presenter, screen);
    };
    live::live_settings run;
    run.program = &program;
    run.frame_rate_hz = sdl::refresh_rate_hz(s.window);
    run.start_time_of_day_cs = settings.seed_cs ? *settings.seed_cs : live::local_time_of_day_cs();

    const live::live_outcome outcome = live::run_live(run, front_end);
    if (holds_text_screen(outcome.how, settings)) {
        // The closing text still goes to stdout first: a file or pipe someone reads.
        result.exit_status = live::finish_live_run(outcome, title);
        if (hold_text_screen(s, *outcome.final_screen) == live::hold_end::signalled)
            result.exit_status = 128 + live::stop_signal_number;
        close_window(s);
        return result;
    }
    close_window(s);
    result.exit_status = live::finish_live_run(outcome, title);
    return result;
}

bool holds_text_screen(live::live_end how, const window_settings& settings) {
    return how == live::live_end::ended && settings.show_text_screen;
}

}  // namespace loader::window
