// The test's stand-in for the Screen Saver Settings preview: a window whose
// handle it prints in decimal, then lines on stdin: "children" prints how
// many child windows it has, how many are visible, how many cover its
// client area exactly and how many keep WM_PARENTNOTIFY from it
// (WS_EX_NOPARENTNOTIFY); "destroy" destroys the window and ends.
// preview_parent X Y puts the window there (default 0 0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr UINT ask_children = WM_APP + 1, ask_destroy = WM_APP + 2;

struct census {
    HWND parent = nullptr;
    RECT client{};
    int children = 0, visible = 0, covering = 0, quiet = 0;
};

BOOL CALLBACK count_child(HWND child, LPARAM state) {
    auto* c = reinterpret_cast<census*>(state);
    if (GetParent(child) != c->parent) return TRUE;
    ++c->children;
    if (IsWindowVisible(child)) ++c->visible;
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, c->parent, reinterpret_cast<POINT*>(&r), 2);
    if (EqualRect(&r, &c->client)) ++c->covering;
    if (GetWindowLongPtrW(child, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY) ++c->quiet;
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const int x = argc == 3 ? std::atoi(argv[1]) : 0, y = argc == 3 ? std::atoi(argv[2]) : 0;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"PreviewParent";
    RegisterClassW(&window_class);
    const HWND parent = CreateWindowExW(0, L"PreviewParent", L"preview parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
                                        200, 170, nullptr, nullptr, instance, nullptr);
    if (!parent) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(parent)));
    std::fflush(stdout);
    const DWORD main_thread = GetCurrentThreadId();
    std::thread reader([main_thread] {
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            if (std::strncmp(line, "children", 8) == 0) PostThreadMessageW(main_thread, ask_children, 0, 0);
            if (std::strncmp(line, "destroy", 7) == 0) {
                PostThreadMessageW(main_thread, ask_destroy, 0, 0);
                return;
            }
        }
        PostThreadMessageW(main_thread, ask_destroy, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == ask_children) {
            census c;
            c.parent = parent;
            GetClientRect(parent, &c.client);
            EnumChildWindows(parent, count_child, reinterpret_cast<LPARAM>(&c));
            std::printf("children %d visible %d covering %d quiet %d\n", c.children, c.visible, c.covering, c.quiet);
            std::fflush(stdout);
            continue;
        }
        if (message.message == ask_destroy) {
            DestroyWindow(parent);
            std::printf("destroyed\n");
            std::fflush(stdout);
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    reader.join();
    return 0;
}
