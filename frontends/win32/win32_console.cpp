#include "win32_console.hpp"

#include <windows.h>

#include <cstdio>

namespace loader::win32 {

namespace {

bool handle_usable(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void enable_colours() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool stderr_reaches = false;

}  // namespace

void attach_parent_console() {
    const bool out_given = handle_usable(STD_OUTPUT_HANDLE), err_given = handle_usable(STD_ERROR_HANDLE);
    stderr_reaches = err_given;
    // A console's own handles (the console twin passes them on) take the credits' colours too.
    if (out_given) enable_colours();
    if (out_given && err_given) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out_given && std::freopen("CONOUT$", "w", stdout)) enable_colours();
    if (!err_given && std::freopen("CONOUT$", "w", stderr)) stderr_reaches = true;
}

bool has_stderr() { return stderr_reaches; }

}  // namespace loader::win32
