#include "run_win32_saver.hpp"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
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
#include "scr_dialog_ids.h"
#include "scr_settings.hpp"
#include "stop_signals.hpp"
#include "time_of_day.hpp"
#include "win32_clock.hpp"
#include "win32_console.hpp"

namespace loader::win32 {

namespace {

constexpr wchar_t saver_class_name[] = L"EFHCLoaderSaver";
// Windows' own rule for a screensaver: a mouse move of more than a few pixels ends it.
constexpr int mouse_slack_px = 4;

struct saver_state {
    std::wstring title;  // "EFHC screensaver"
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
    const HWND window = CreateWindowExW(ex_style, saver_class_name, s.title.c_str(), style, r.left, r.top,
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

// The FPS reading, white on black in a fixed-pitch font scaled with the picture (a
// fortieth of its height, under a text row's 25th). It goes in the black border
// beside or below the picture where there is room, else in the picture's top left
// corner: never on the bottom row, where the board's message flies in.
void draw_fps(const gdi_screen& screen, const std::string& text) {
    const HDC dc = GetDC(screen.window);
    if (!dc) return;
    const int height_px = std::max(12, screen.box.height / 40), margin_px = height_px / 3;
    const HFONT font = CreateFontW(-height_px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                   FIXED_PITCH | FF_MODERN, L"Consolas");
    const HGDIOBJ old_font = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(ANSI_FIXED_FONT));
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    // Room for the widest reading, so a shorter one leaves nothing of a longer one behind.
    SIZE size{};
    GetTextExtentPoint32A(dc, "000.0 fps ", 10, &size);
    const int below_px = screen.client_height - (screen.box.y + screen.box.height);
    int x = screen.box.x + margin_px, y = screen.box.y + margin_px;
    if (screen.box.x >= size.cx + 2 * margin_px) {
        x = margin_px;
        y = screen.client_height - size.cy - margin_px;
    } else if (below_px >= size.cy + 2 * margin_px) {
        y = screen.client_height - size.cy - margin_px;
    }
    const RECT cell{x, y, x + size.cx, y + size.cy};
    ExtTextOutA(dc, x, y, ETO_OPAQUE, &cell, text.c_str(), static_cast<UINT>(text.size()), nullptr);
    SelectObject(dc, old_font);
    if (font) DeleteObject(font);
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

std::wstring saver_title(const loader_program& program) {
    return std::wstring(program.name.begin(), program.name.end()) + L" screensaver";
}

int run_full_screen(const loader_program& program, const scr_settings& settings, screen_look look) {
    saver_state s;
    s.title = saver_title(program);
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
    s.title = saver_title(program);
    s.ends_on_input = false;
    s.look = look;
    register_saver_class();
    RECT client{};
    GetClientRect(parent, &client);
    // No WM_PARENTNOTIFY: it is sent to the parent's process and waited for, so a hung
    // Settings dialog would hang the preview too.
    const HWND child = make_saver_window(s, WS_CHILD | WS_VISIBLE, WS_EX_NOPARENTNOTIFY, client, parent);
    if (!child) return 1;
    play(program, s, settings, parent);
    if (IsWindow(child)) DestroyWindow(child);
    return 0;
}

// The settings dialog, from the resource script's template in dialog units.
struct dialog_state {
    const loader_program* program = nullptr;
    scr_settings settings;
    screen_look look_shown = screen_look::plain;
};

// Over the window that asked (/c:HWND), kept on its monitor's work area; the template's DS_CENTER does the rest.
void centre_over(HWND dialog, HWND owner) {
    RECT mine{}, theirs{};
    GetWindowRect(dialog, &mine);
    GetWindowRect(owner, &theirs);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = mine.right - mine.left, height = mine.bottom - mine.top;
    int x = theirs.left + ((theirs.right - theirs.left) - width) / 2;
    int y = theirs.top + ((theirs.bottom - theirs.top) - height) / 2;
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* d = reinterpret_cast<dialog_state*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        const std::wstring title = saver_title(*d->program);
        SetWindowTextW(dialog, title.c_str());
        SetDlgItemInt(dialog, SCR_ID_MINUTES, static_cast<UINT>(d->settings.cycle_minutes), FALSE);
        SendDlgItemMessageW(dialog, SCR_ID_MINUTES, EM_LIMITTEXT, 3, 0);
        CheckDlgButton(dialog, SCR_ID_FPS, d->settings.show_fps ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, SCR_ID_CRT, d->look_shown == screen_look::crt ? BST_CHECKED : BST_UNCHECKED);
        if (const HWND owner = GetWindow(dialog, GW_OWNER)) centre_over(dialog, owner);
        SetForegroundWindow(dialog);
        const HWND minutes = GetDlgItem(dialog, SCR_ID_MINUTES);
        SetFocus(minutes);
        SendMessageW(minutes, EM_SETSEL, 0, -1);  // typing replaces the number
        return FALSE;  // the focus is set
    }
    if (message != WM_COMMAND) return FALSE;
    auto* d = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    const int id = LOWORD(wparam);
    if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    if (id != IDOK || !d) return FALSE;
    const std::wstring title = saver_title(*d->program);
    BOOL number = FALSE;
    const UINT minutes = GetDlgItemInt(dialog, SCR_ID_MINUTES, &number, FALSE);
    if (!number || static_cast<int>(minutes) < min_scr_cycle_minutes || static_cast<int>(minutes) > max_scr_cycle_minutes) {
        MessageBoxW(dialog, L"A fresh run every 1 to 120 minutes.", title.c_str(), MB_OK | MB_ICONWARNING);
        const HWND field = GetDlgItem(dialog, SCR_ID_MINUTES);
        SetFocus(field);
        SendMessageW(field, EM_SETSEL, 0, -1);
        return TRUE;
    }
    scr_settings settings;
    settings.cycle_minutes = static_cast<int>(minutes);
    settings.show_fps = IsDlgButtonChecked(dialog, SCR_ID_FPS) == BST_CHECKED;
    settings.look = IsDlgButtonChecked(dialog, SCR_ID_CRT) == BST_CHECKED ? screen_look::crt : screen_look::plain;
    if (!save_scr_settings(settings))
        MessageBoxW(dialog, L"The settings could not be saved.", title.c_str(), MB_OK | MB_ICONERROR);
    EndDialog(dialog, IDOK);
    return TRUE;
}

// look_shown: the look the saver would take now, which the box starts as.
int run_settings_dialog(const loader_program& program, HWND owner, const scr_settings& settings,
                        screen_look look_shown) {
    dialog_state d;
    d.program = &program;
    d.settings = settings;
    d.look_shown = look_shown;
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(SCR_SETTINGS_DIALOG), owner,
                                           dialog_procedure, reinterpret_cast<LPARAM>(&d));
    return result == -1 ? 1 : 0;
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
