#include "run_win32_window.hpp"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include "gdi_screen.hpp"
#include "letterbox.hpp"
#include "live_run.hpp"
#include "stop_signals.hpp"
#include "text_screen_hold.hpp"
#include "time_of_day.hpp"
#include "win32_clock.hpp"
#include "win32_keys.hpp"

namespace loader::win32 {

namespace {

constexpr wchar_t window_class_name[] = L"EFHCLoaderWindow";

struct window_state {
    HWND window = nullptr;
    gdi_screen screen;
    const display* last_screen = nullptr;  // what WM_PAINT draws again
    bool closed = false;
    bool clicked = false;
    std::deque<key_action> keys;  // since the last poll, with repeats left out of the text screen's
    std::deque<bool> key_repeats;
    bool fullscreen = false;
    WINDOWPLACEMENT placement{};
};

void toggle_fullscreen(window_state& s) {
    const HWND w = s.window;
    if (!s.fullscreen) {
        // Borderless over the monitor the window is on.
        s.placement.length = sizeof(s.placement);
        GetWindowPlacement(w, &s.placement);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &monitor);
        SetWindowLongPtrW(w, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(w, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
        SetWindowLongPtrW(w, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetWindowPlacement(w, &s.placement);
        SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    }
    s.fullscreen = !s.fullscreen;
    redraw_all(s.screen);
}

bool held(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<window_state*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!s) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_CLOSE:
            s->closed = true;
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const bool repeat = (lparam & (1 << 30)) != 0;
            const bool alt = (lparam & (1 << 29)) != 0;
            if (wparam == VK_F4 && alt) {  // Alt+F4 closes, as everywhere on Windows
                s->closed = true;
                return 0;
            }
            const key_action action =
                action_for_key_down({static_cast<unsigned>(wparam), held(VK_CONTROL), alt});
            if (action.effect == key_effect::toggle_fullscreen) {
                if (!repeat) toggle_fullscreen(*s);
                return 0;
            }
            s->keys.push_back(action);
            s->key_repeats.push_back(repeat);
            return 0;  // Alt and F10 open no menu: there is none
        }
        case WM_SYSCHAR:
            return 0;  // no beep for Alt+letter
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            s->clicked = true;
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the letterbox and its borders are all drawn
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            redraw_all(s->screen);
            if (s->last_screen) draw_screen(s->screen, *s->last_screen);
            return 0;
        }
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_GETMINMAXINFO: {
            RECT smallest{0, 0, min_window_width, min_window_height};
            AdjustWindowRectEx(&smallest, WS_OVERLAPPEDWINDOW, FALSE, 0);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            info->ptMinTrackSize = {smallest.right - smallest.left, smallest.bottom - smallest.top};
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

HICON program_icon(HINSTANCE instance, int size) {
    // Resource 1 is the icon the resource file gives the program, when the build made one.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

HWND create_window(const loader_program& program, const window_settings& settings, window_state& s) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = program_icon(instance, GetSystemMetrics(SM_CXICON));
    window_class.hIconSm = program_icon(instance, GetSystemMetrics(SM_CXSMICON));
    window_class.lpszClassName = window_class_name;
    RegisterClassExW(&window_class);

    RECT work{0, 0, 1024, 768};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int work_width = work.right - work.left, work_height = work.bottom - work.top;
    window_size client;
    if (settings.size) {
        client = *settings.size;
    } else {
        const live::screen_rect r = live::default_window_in(work_width, work_height);
        client = {r.width, r.height};
    }
    RECT frame{0, 0, client.width, client.height};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    if (settings.size) {
        // Windows would shrink a window taller than the desktop from the bottom, cutting the picture off.
        const int frame_width = frame.right - frame.left - client.width, frame_height = frame.bottom - frame.top - client.height;
        const live::screen_rect fitted = live::window_fitted(client.width, client.height, work_width - frame_width,
                                                             work_height - frame_height, min_window_width,
                                                             min_window_height);
        if (fitted.width != client.width || fitted.height != client.height) {
            std::fprintf(stderr, "%s: --window %dx%d does not fit the desktop's work area; opening %dx%d\n",
                         program.name.data(), client.width, client.height, fitted.width, fitted.height);
            client = {fitted.width, fitted.height};
            frame = {0, 0, client.width, client.height};
            AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        }
    }
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int x = work.left + std::max(0, (work_width - width) / 2), y = work.top + std::max(0, (work_height - height) / 2);
    const std::wstring title(program.name.begin(), program.name.end());
    const HWND window = CreateWindowExW(0, window_class_name, title.c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height,
                                        nullptr, nullptr, instance, nullptr);
    if (!window) return nullptr;
    s.window = window;
    s.screen.window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    ShowWindow(window, SW_SHOWNORMAL);
    if (settings.fullscreen) toggle_fullscreen(s);
    return window;
}

bool window_on_screen(HWND window) { return IsWindowVisible(window) && !IsIconic(window); }

bool poll_run_input(window_state& s, key_input& input) {
    pump_messages();
    for (const key_action& action : s.keys)
        if (action.effect == key_effect::core_key) input.press(action.pressed);
    s.keys.clear();
    s.key_repeats.clear();
    s.clicked = false;
    return !s.closed;
}

live::hold_input poll_text_screen(window_state& s) {
    pump_messages();
    if (s.closed) return live::hold_input::closed;
    bool dismissed = s.clicked;
    for (std::size_t i = 0; i < s.keys.size(); ++i)
        if (ends_text_screen(s.keys[i], s.key_repeats[i])) dismissed = true;
    s.keys.clear();
    s.key_repeats.clear();
    s.clicked = false;
    return dismissed ? live::hold_input::dismissed : live::hold_input::nothing;
}

}  // namespace

int run_window(const loader_program& program, const window_settings& settings) {
    const char* title = program.name.data();
    live::install_stop_signal_handlers();
    window_state s;
    s.screen.look = settings.look.value_or(screen_look::plain);
    s.screen.title = title;
    if (!create_window(program, settings, s)) {
        std::fprintf(stderr, "%s: cannot open a window: error %lu\n", title, GetLastError());
        return 1;
    }
    // Sleep(1) then lasts about 1 ms, as the pacer expects, not a 15.6 ms tick.
    timeBeginPeriod(1);
    live::live_front_end front_end;
    front_end.counts_per_second = counter_frequency();
    front_end.read_counter = read_counter;
    front_end.sleep_ms = [](std::uint32_t ms) { Sleep(ms); };
    front_end.poll_input = [&s](key_input& input) { return poll_run_input(s, input); };
    front_end.present = [&s](const display& screen) {
        s.last_screen = &screen;
        if (window_on_screen(s.window)) draw_screen(s.screen, screen);
    };
    live::live_settings run;
    run.program = &program;
    run.frame_rate_hz = refresh_rate_hz(s.window);
    run.start_time_of_day_cs = settings.seed_cs ? *settings.seed_cs : live::local_time_of_day_cs();
    const live::live_outcome outcome = live::run_live(run, front_end);
    s.last_screen = outcome.final_screen.get();

    // The credits go to a console or file first, then stay in the window.
    int status = live::finish_live_run(outcome, title);
    if (outcome.how == live::live_end::ended) {
        live::text_screen_host host;
        host.counts_per_second = front_end.counts_per_second;
        host.read_counter = read_counter;
        host.sleep_ms = front_end.sleep_ms;
        host.poll = [&s] { return poll_text_screen(s); };
        host.show = [&s, &outcome] {
            if (window_on_screen(s.window)) draw_screen(s.screen, *outcome.final_screen);
        };
        if (live::hold_text_screen(host) == live::hold_end::signalled) status = 128 + live::stop_signal_number;
    }
    timeEndPeriod(1);
    s.last_screen = nullptr;
    DestroyWindow(s.window);
    return status;
}

}  // namespace loader::win32
