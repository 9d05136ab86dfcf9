#include "run_win32_saver.hpp"

#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fps_meter.hpp"
#include "frame_pacer.hpp"
#include "gdi_screen.hpp"
#include "saver_runs.hpp"
#include "scr_arguments.hpp"
#include "scr_settings.hpp"
#include "stop_signals.hpp"
#include "time_of_day.hpp"
#include "win32_clock.hpp"
#include "win32_console.hpp"

namespace loader::win32 {

namespace {

constexpr wchar_t saver_class_name[] = L"EFHCLoaderSaver";
constexpr wchar_t dialog_class_name[] = L"EFHCLoaderSaverSettings";
// Windows' own rule for a screensaver: a mouse move of more than a few pixels ends it.
constexpr int mouse_slack_px = 4;

struct saver_state {
    std::vector<std::unique_ptr<gdi_screen>> screens;
    screen_look look = screen_look::plain;  // a screen too small for the CRT look falls back without a word
    bool ends_on_input = true;  // /s; a preview ignores the user
    bool ended = false;
    bool mouse_seen = false;
    POINT first_mouse{};
};

LRESULT CALLBACK saver_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* s = reinterpret_cast<saver_state*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!s) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (s->ends_on_input) s->ended = true;
            return 0;
        case WM_MOUSEMOVE: {
            if (!s->ends_on_input) return 0;
            POINT at{};
            GetCursorPos(&at);
            if (!s->mouse_seen) {
                s->mouse_seen = true;
                s->first_mouse = at;
            } else if (std::abs(at.x - s->first_mouse.x) > mouse_slack_px ||
                       std::abs(at.y - s->first_mouse.y) > mouse_slack_px) {
                s->ended = true;
            }
            return 0;
        }
        case WM_SETCURSOR:
            if (s->ends_on_input) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_CLOSE:
        case WM_DESTROY:
            s->ended = true;
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            for (auto& screen : s->screens)
                if (screen->window == window) redraw_all(*screen);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_saver_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = saver_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = saver_class_name;
    RegisterClassExW(&window_class);
}

HWND make_saver_window(saver_state& s, DWORD style, DWORD ex_style, RECT r, HWND parent) {
    const HWND window = CreateWindowExW(ex_style, saver_class_name, L"EFHC screensaver", style, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr),
                                        nullptr);
    if (!window) return nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    auto screen = std::make_unique<gdi_screen>();
    screen->window = window;
    screen->look = s.look;
    s.screens.push_back(std::move(screen));
    return window;
}

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT area, LPARAM state) {
    make_saver_window(*reinterpret_cast<saver_state*>(state), WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, *area, nullptr);
    return TRUE;
}

// The FPS reading in the lower left corner, white on black, in the system's fixed font.
void draw_fps(const gdi_screen& screen, const std::string& text) {
    const HDC dc = GetDC(screen.window);
    if (!dc) return;
    SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TextOutA(dc, screen.box.x + 4, screen.box.y + screen.box.height - size.cy - 4, text.c_str(),
             static_cast<int>(text.size()));
    ReleaseDC(screen.window, dc);
}

// One run after another until the user or the preview's parent ends it.
void play(const loader_program& program, saver_state& s, const scr_settings& settings, HWND preview_parent) {
    live::saver_runs runs;
    const double rate_hz = refresh_rate_hz(s.screens.front()->window);
    live::start_saver_runs(runs, program, live::local_time_of_day_cs(), settings.cycle_minutes, rate_hz);
    live::frame_pacer pacer = live::make_frame_pacer(counter_frequency(), rate_hz);
    live::fps_meter meter = live::make_fps_meter(counter_frequency());
    timeBeginPeriod(1);
    while (!s.ended && live::stop_signal_number == 0) {
        const live::saver_frame frame = live::next_saver_frame(runs);
        const std::uint64_t deadline = live::frame_deadline_counts(pacer, frame.time_ns, read_counter());
        while (true) {
            pump_messages();
            if (s.ended || (preview_parent && !IsWindow(preview_parent))) break;
            const std::uint32_t sleep_ms = live::sleep_ms_before(pacer, deadline, read_counter());
            if (sleep_ms == 0) break;
            Sleep(sleep_ms);
        }
        if (preview_parent && !IsWindow(preview_parent)) break;
        if (s.ended || live::too_late_to_show(pacer, deadline, read_counter())) continue;
        for (auto& screen : s.screens) draw_screen(*screen, *frame.screen);
        if (settings.show_fps) {
            live::count_shown_frame(meter, read_counter());
            for (auto& screen : s.screens) draw_fps(*screen, live::fps_text(meter));
        }
    }
    timeEndPeriod(1);
}

int run_full_screen(const loader_program& program, const scr_settings& settings, screen_look look) {
    saver_state s;
    s.look = look;
    register_saver_class();
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&s));
    if (s.screens.empty()) {
        RECT all{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        make_saver_window(s, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST, all, nullptr);
    }
    if (s.screens.empty()) return 1;
    SetForegroundWindow(s.screens.front()->window);
    ShowCursor(FALSE);
    play(program, s, settings, nullptr);
    ShowCursor(TRUE);
    for (auto& screen : s.screens) DestroyWindow(screen->window);
    return 0;
}

int run_preview(const loader_program& program, HWND parent, const scr_settings& settings, screen_look look) {
    saver_state s;
    s.ends_on_input = false;
    s.look = look;
    register_saver_class();
    RECT client{};
    GetClientRect(parent, &client);
    const HWND child = make_saver_window(s, WS_CHILD | WS_VISIBLE, 0, client, parent);
    if (!child) return 1;
    play(program, s, settings, parent);
    if (IsWindow(child)) DestroyWindow(child);
    return 0;
}

// The settings dialog, made of plain controls.
enum control_id { id_minutes = 101, id_fps = 102, id_crt = 103 };

struct dialog_state {
    HWND minutes = nullptr, fps = nullptr, crt = nullptr;
    bool done = false;
};

LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* d = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (d && message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        if (LOWORD(wparam) == IDOK) {
            wchar_t text[16] = {};
            GetWindowTextW(d->minutes, text, 16);
            const long minutes = std::wcstol(text, nullptr, 10);
            if (minutes < min_scr_cycle_minutes || minutes > max_scr_cycle_minutes) {
                MessageBoxW(window, L"A fresh run every 1 to 120 minutes.", L"EFHC screensaver", MB_OK | MB_ICONWARNING);
                SetFocus(d->minutes);
                return 0;
            }
            scr_settings settings;
            settings.cycle_minutes = static_cast<int>(minutes);
            settings.show_fps = SendMessageW(d->fps, BM_GETCHECK, 0, 0) == BST_CHECKED;
            settings.look =
                SendMessageW(d->crt, BM_GETCHECK, 0, 0) == BST_CHECKED ? screen_look::crt : screen_look::plain;
            if (!save_scr_settings(settings))
                MessageBoxW(window, L"The settings could not be saved.", L"EFHC screensaver", MB_OK | MB_ICONERROR);
        }
        d->done = true;
        return 0;
    }
    if (d && message == WM_CLOSE) {
        d->done = true;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// look_shown: the look the saver would take now, which the box starts as.
int run_settings_dialog(const loader_program& program, HWND owner, const scr_settings& settings,
                        screen_look look_shown) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = dialog_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = dialog_class_name;
    RegisterClassExW(&window_class);

    const std::wstring title = std::wstring(program.name.begin(), program.name.end()) + L" screensaver";
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    RECT frame{0, 0, 320, 152};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    const HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, dialog_class_name, title.c_str(), style, CW_USEDEFAULT,
                                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                                        instance, nullptr);
    if (!window) return 1;
    dialog_state d;
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const auto control = [&](const wchar_t* kind, const wchar_t* text, DWORD control_style, int x, int y, int w, int h,
                             int id, DWORD ex_style = 0) {
        const HWND c = CreateWindowExW(ex_style, kind, text, WS_CHILD | WS_VISIBLE | control_style, x, y, w, h, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return c;
    };
    const std::wstring minutes = std::to_wstring(settings.cycle_minutes);
    control(L"STATIC", L"A fresh run every", 0, 12, 16, 110, 20, -1);
    d.minutes = control(L"EDIT", minutes.c_str(), WS_TABSTOP | ES_NUMBER | ES_LEFT, 124, 13, 50, 22, id_minutes,
                        WS_EX_CLIENTEDGE);
    SendMessageW(d.minutes, EM_LIMITTEXT, 3, 0);
    control(L"STATIC", L"minutes (1 to 120)", 0, 182, 16, 130, 20, -1);
    d.fps = control(L"BUTTON", L"Show the frame rate", WS_TABSTOP | BS_AUTOCHECKBOX, 12, 46, 200, 20, id_fps);
    SendMessageW(d.fps, BM_SETCHECK, settings.show_fps ? BST_CHECKED : BST_UNCHECKED, 0);
    d.crt = control(L"BUTTON", L"CRT look: scan lines, as on a VGA monitor", WS_TABSTOP | BS_AUTOCHECKBOX, 12, 70,
                    296, 20, id_crt);
    SendMessageW(d.crt, BM_SETCHECK, look_shown == screen_look::crt ? BST_CHECKED : BST_UNCHECKED, 0);
    control(L"STATIC", L"(on screens at least 1000 pixels tall)", 0, 30, 90, 278, 20, -1);
    control(L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 148, 116, 76, 26, IDOK);
    control(L"BUTTON", L"Cancel", WS_TABSTOP, 232, 116, 76, 26, IDCANCEL);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d));
    SetForegroundWindow(window);
    SetFocus(d.minutes);
    SendMessageW(d.minutes, EM_SETSEL, 0, -1);  // typing replaces the number

    MSG message;
    while (!d.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;  // Tab, Enter and Esc as in any dialog
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

int run_scr(const loader_program& program, const std::vector<std::string>& args,
            const environment_look& from_environment) {
    attach_parent_console();
    const scr_request request = read_scr_arguments(args);
    const char* title = program.name.data();
    const auto bad = [title](const std::string& line) {
        if (has_stderr()) {
            std::fprintf(stderr, "%s: %s\n", title, line.c_str());
        } else {
            const std::wstring text(line.begin(), line.end()), caption(title, title + std::strlen(title));
            MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        }
        return 2;
    };
    if (!request.error.empty()) return bad(request.error);
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.window));
    if (request.window != 0 && !IsWindow(window))
        return bad(std::to_string(request.window) + " is not a window");
    live::install_stop_signal_handlers();
    const scr_settings settings = load_scr_settings();
    // The dialog's choice outweighs LOADER_LOOK, as --look does on Linux; the dialog starts from either.
    if (request.mode == scr_mode::settings)
        return run_settings_dialog(program, window, settings, settings.look.value_or(from_environment.look));
    if (!settings.look && !from_environment.error.empty()) return bad(from_environment.error);
    const screen_look look = settings.look.value_or(from_environment.look);
    if (request.mode == scr_mode::preview) return run_preview(program, window, settings, look);
    return run_full_screen(program, settings, look);
}

}  // namespace loader::win32
