#include "run_saver.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "display_loss.hpp"
#include "fps_meter.hpp"
#include "fps_overlay.hpp"
#include "frame_pacer.hpp"
#include "refresh_rate.hpp"
#include "saver_runs.hpp"
#include "stop_signals.hpp"
#include "surface_presenter.hpp"
#include "time_of_day.hpp"

// Last: Xlib's macros (None, Status, ...) must not meet our names.
#include <X11/Xlib.h>

namespace loader::saver {

namespace {

// Our own window, when run by hand with --window.
constexpr int own_window_width = 800, own_window_height = 600;

// The host may destroy its window while we draw: Xlib's default handler (and
// SDL's, which calls it) would end the process with status 1 and a message.
// The first X error is noted instead, and judged where it is seen: the host's
// window gone is a quiet end, anything else one line and status 1.
struct x_error_note {
    bool seen = false;  // Xlib calls the handler on our own thread
    unsigned char code = 0, request = 0;
    unsigned long resource = 0;
};
x_error_note x_error;

int note_x_error(Display*, XErrorEvent* event) {
    if (!x_error.seen) x_error = {true, event->error_code, event->request_code, event->resourceid};
    return 0;
}

// Only a BadWindow or BadDrawable about the host's window, or after it was destroyed, means it went away.
bool x_error_means_window_gone(const x_error_note& error, Window window, bool destroyed) {
    const bool no_such = error.code == BadWindow || error.code == BadDrawable;
    return no_such && (error.resource == window || destroyed);
}

std::string x_error_text(Display* display, const x_error_note& error) {
    char text[160] = "";
    if (display) XGetErrorText(display, error.code, text, sizeof text);
    return std::string("the X server refused a request: ") + (text[0] ? text : "error " + std::to_string(error.code)) +
           " (request " + std::to_string(error.request) + ")";
}

struct saver_window {
    SDL_Window* window = nullptr;
    bool foreign = false;
    Display* x_display = nullptr;  // SDL's own connection
    Window x_window = 0;
    bool mapped = true;
    bool gone = false;    // destroyed by the host, or our own window closed
    bool repaint = true;  // exposed or resized: everything again
    bool destroyed = false;  // its DestroyNotify seen
    std::string failure;     // an X error that was not the window going away
};

// After an X error: the quiet end, or the failure to report.
void judge_x_error(saver_window& w) {
    if (!x_error.seen) return;
    if (x_error_means_window_gone(x_error, w.x_window, w.destroyed)) w.gone = true;
    else if (w.failure.empty()) w.failure = x_error_text(w.x_display, x_error);
}

// The root window, or the window asked for if it exists; 0 and why not otherwise.
// Asked on a connection of our own: on SDL's a bad id is only found out later.
std::uint32_t window_to_draw_in(const saver_settings& settings, std::string& why_not) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        why_not = "cannot open the X display";
        return 0;
    }
    std::uint32_t id = static_cast<std::uint32_t>(DefaultRootWindow(display));
    if (settings.target == saver_target::window_id) {
        id = settings.window_id;
        x_error = {};
        XWindowAttributes attributes{};
        char text[80] = "";
        if (!XGetWindowAttributes(display, id, &attributes) || x_error.seen)
            std::snprintf(text, sizeof text, "there is no window 0x%x", static_cast<unsigned>(id));
        else if (attributes.c_class == InputOnly)
            std::snprintf(text, sizeof text, "window 0x%x is input-only: nothing can be drawn in it",
                          static_cast<unsigned>(id));
        if (text[0]) {
            why_not = text;
            id = 0;
        }
        x_error = {};
    }
    XCloseDisplay(display);
    return id;
}

bool open_window(saver_window& w, const char* title, const saver_settings& settings, std::string& why_not) {
    if (settings.target == saver_target::own_window) {
        w.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, own_window_width,
                                    own_window_height, SDL_WINDOW_RESIZABLE);
        if (!w.window) why_not = SDL_GetError();
        return w.window != nullptr;
    }
    const std::uint32_t id = window_to_draw_in(settings, why_not);
    if (id == 0) return false;
    w.window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    if (!w.window || x_error.seen) {
        const bool other_error = x_error.seen && !x_error_means_window_gone(x_error, id, false);
        if (why_not.empty()) why_not = other_error ? x_error_text(nullptr, x_error) : "the window went away";
        return false;
    }
    w.foreign = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) {
        why_not = "the window is not an X window";
        return false;
    }
    w.x_display = info.info.x11.display;
    w.x_window = info.info.x11.window;
    // Without these no resize reaches SDL (StructureNotify also tells of unmapping and
    // destruction); added to what this connection already selects there, SDL's included.
    XWindowAttributes attributes{};
    const long selected = XGetWindowAttributes(w.x_display, w.x_window, &attributes) ? attributes.your_event_mask : 0;
    XSelectInput(w.x_display, w.x_window, selected | StructureNotifyMask | ExposureMask);
    w.mapped = attributes.map_state == IsViewable;
    XSync(w.x_display, False);
    judge_x_error(w);
    if (w.gone || !w.failure.empty()) {
        why_not = w.gone ? "the window went away" : w.failure;
        return false;
    }
    return true;
}

// SDL_Quit puts Xlib's own error handler back, which ends the process on an
// error still to come about a window that is gone: they are all taken first.
void close_window(saver_window& w) {
    if (w.x_display) XSync(w.x_display, False);
    if (w.window) SDL_DestroyWindow(w.window);
    if (w.x_display) XSync(w.x_display, False);
    w.window = nullptr;
    SDL_Quit();
}

bool shows_the_window_anew(std::uint8_t window_event) {
    switch (window_event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return true;
        default:
            return false;
    }
}

// The X events SDL passes on for a foreign window: mapping and destruction.
void note_x_event(saver_window& w, const XEvent& event) {
    if (event.xany.window != w.x_window) return;
    if (event.type == DestroyNotify) w.gone = w.destroyed = true;
    if (event.type == UnmapNotify) w.mapped = false;
    if (event.type == MapNotify) {
        w.mapped = true;
        w.repaint = true;
    }
}

// Keys and the mouse are the host's: they are read and dropped.
void handle_events(saver_window& w) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) w.gone = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) w.gone = true;
        if (event.type == SDL_WINDOWEVENT && shows_the_window_anew(event.window.event)) w.repaint = true;
        if (event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11)
            note_x_event(w, event.syswm.msg->msg.x11.event);
    }
    judge_x_error(w);
}

bool on_screen(const saver_window& w) {
    if (w.foreign) return w.mapped;
    return (SDL_GetWindowFlags(w.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

bool stop_asked() { return live::stop_signal_number != 0; }

// Until an X event (the window mapped again), a signal, or at most 100 ms.
void wait_while_unseen(const saver_window& w) {
    constexpr int longest_unseen_wait_ms = 100;
    if (!w.foreign) {
        SDL_Delay(live::longest_sleep_ms);
        return;
    }
    XFlush(w.x_display);
    if (XPending(w.x_display) > 0) return;
    pollfd connection{ConnectionNumber(w.x_display), POLLIN, 0};
    poll(&connection, 1, longest_unseen_wait_ms);  // a signal cuts it short (EINTR)
}

// The daemon stops a hack with SIGTERM: that is a saver's ordinary end.
int exit_status_for(int signal_number) { return signal_number == 0 || signal_number == SIGTERM ? 0 : 128 + signal_number; }

}  // namespace

int run_saver(const loader_program& program, const saver_settings& settings) {
    const char* title = program.name.data();
    // Our own handlers: SDL's would turn SIGTERM into a quit event only.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The surface path: no GL is loaded into a window that is not ours.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Every host of hacks is an X one; nothing runs hacks on Wayland.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    live::install_stop_signal_handlers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open the X display: %s\n", title, SDL_GetError());
        return 1;
    }
    XSetErrorHandler(note_x_error);
    // The session ending takes the X server with it: one line of ours, not Xlib's two.
    sdl::end_quietly_on_display_loss(title);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);

    saver_window w;
    std::string why_not;
    sdl::surface_presenter presenter;
    presenter.look = settings.look;
    presenter.title = title;
    if (!open_window(w, title, settings, why_not) || !sdl::create_surface_presenter(presenter, w.window)) {
        if (why_not.empty()) why_not = SDL_GetError();
        std::fprintf(stderr, "%s: cannot draw in the window: %s\n", title, why_not.c_str());
        close_window(w);
        return 1;
    }

    const std::uint64_t counts_per_second = SDL_GetPerformanceFrequency();
    const double frame_rate_hz = sdl::refresh_rate_hz(w.window);
    live::saver_runs runs;
    live::start_saver_runs(runs, program, settings.seed ? *settings.seed : live::local_time_of_day_cs(),
                     settings.cycle_minutes, frame_rate_hz);
    live::frame_pacer pacer = live::make_frame_pacer(counts_per_second, frame_rate_hz);
    live::fps_meter meter = live::make_fps_meter(counts_per_second);
    fps_overlay overlay;

    while (!stop_asked() && !w.gone && w.failure.empty()) {
        // Unseen, the run waits too: nothing is worked out for no one, and
        // once shown again the pacer starts from now rather than catching up.
        if (!on_screen(w)) {
            wait_while_unseen(w);
            handle_events(w);
            continue;
        }
        const live::saver_frame frame = live::next_saver_frame(runs);
        const std::uint64_t deadline = live::frame_deadline_counts(pacer, frame.time_ns, SDL_GetPerformanceCounter());
        while (!stop_asked()) {
            const std::uint32_t sleep_ms = live::sleep_ms_before(pacer, deadline, SDL_GetPerformanceCounter());
            if (sleep_ms == 0) break;
            SDL_Delay(sleep_ms);
        }
        handle_events(w);
        if (stop_asked() || w.gone || !w.failure.empty()) break;
        if (live::too_late_to_show(pacer, deadline, SDL_GetPerformanceCounter()) || !on_screen(w)) continue;
        if (w.repaint) sdl::repaint_surface(presenter);
        const bool whole = presenter.repaint || frame.screen->mode != video_mode::graphics;
        w.repaint = false;
        sdl::present_on_surface(presenter, *frame.screen);
        if (!settings.show_fps) continue;
        const bool new_reading = live::count_shown_frame(meter, SDL_GetPerformanceCounter());
        if (new_reading || overlay_overwritten(overlay, presenter, whole)) show_fps(overlay, w.window, live::fps_text(meter));
    }
    int status = exit_status_for(live::stop_signal_number);
    if (!w.failure.empty()) {
        std::fprintf(stderr, "%s: %s\n", title, w.failure.c_str());
        status = 1;
    }
    close_window(w);
    return status;
}

}  // namespace loader::saver
