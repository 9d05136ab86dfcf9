// The floor for the Win32 window's benchmark: a bare Win32 program that
// blits a still 320x200 picture (a blue ramp) to its whole 1280x960 client
// area with StretchDIBits every frame, at the display's refresh, paced by
// Sleep at timeBeginPeriod(1) as EFHC.exe is. Runs until it is killed or
// its window is closed.
//
//   win32_blit_floor.exe
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int width = 320, height = 200;
constexpr int client_width = 1280, client_height = 960;

bool closed = false;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        closed = true;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

std::uint64_t now() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<std::uint64_t>(c.QuadPart);
}

}  // namespace

int main() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"BlitFloor";
    RegisterClassW(&window_class);
    RECT frame{0, 0, client_width, client_height};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const HWND window = CreateWindowExW(0, L"BlitFloor", L"blit floor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                        nullptr);
    if (!window) return 1;
    std::vector<std::uint32_t> picture(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint32_t>(x * 255 / width);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    const int rate_hz = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1
                            ? static_cast<int>(mode.dmDisplayFrequency)
                            : 60;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    const std::uint64_t frequency = static_cast<std::uint64_t>(f.QuadPart), start = now();
    timeBeginPeriod(1);
    for (std::uint64_t n = 1; !closed; ++n) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        const HDC dc = GetDC(window);
        StretchDIBits(dc, 0, 0, client_width, client_height, 0, 0, width, height, picture.data(), &info,
                      DIB_RGB_COLORS, SRCCOPY);
        ReleaseDC(window, dc);
        const std::uint64_t due = start + n * frequency / static_cast<std::uint64_t>(rate_hz);
        while (now() + frequency / 1000 < due) Sleep(1);
    }
    timeEndPeriod(1);
    return 0;
}
