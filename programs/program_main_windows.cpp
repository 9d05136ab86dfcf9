// Windows' counterpart of program_main.cpp: the same command line (and /?),
// then the Win32 window, or with --door a BBS door on the board's socket. A
// GUI program started from a console borrows it; started from Explorer,
// with nowhere to print, it says so in a message box.
// Named .scr, the program is a screensaver and takes Windows' saver arguments.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "help_as_paragraphs.hpp"
#include "program_main.hpp"
#include "program_options.hpp"
#if LOADER_HAVE_DOOR
#include "run_door.hpp"
#endif
#include "run_win32_saver.hpp"
#include "run_win32_window.hpp"
#include "win32_console.hpp"

namespace loader::programs {

namespace {

void show_without_console(const char* title, const std::string& text, UINT icon) {
    const std::wstring wide_title(title, title + std::strlen(title)), wide_text(text.begin(), text.end());
    MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | icon);
}

int print_to_stdout(const char* title, const std::string& text) {
    if (!win32::has_stderr() && GetStdHandle(STD_OUTPUT_HANDLE) == nullptr) {
        // A message box's font is proportional and it wraps lines itself: columns of spaces would break.
        show_without_console(title, help_as_paragraphs(text), MB_ICONINFORMATION);
        return 0;
    }
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to stdout: %s\n", title, std::strerror(errno));
        return 1;
    }
    return 0;
}

void report_error(const char* title, const std::string& line) {
    if (win32::has_stderr()) {
        std::fprintf(stderr, "%s: %s\n", title, line.c_str());
        std::fflush(stderr);
    } else {
        show_without_console(title, line, MB_ICONERROR);
    }
}

// The program's whole path, however long: GetModuleFileNameW cuts one that
// does not fit and says so only by filling the buffer.
std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    while (path.size() <= 32768 * 2) {  // the longest path Windows has
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
    return {};
}

// Windows starts a screensaver by its .scr file, an ordinary program under another name.
bool named_as_screensaver() {
    const std::wstring path = own_path();
    if (path.size() < 4) return false;
    return CompareStringOrdinal(path.c_str() + path.size() - 4, 4, L".scr", 4, TRUE) == CSTR_EQUAL;
}

}  // namespace

int program_main(const loader_program& program, const char* what_it_does, int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (named_as_screensaver()) {
        win32::environment_look from_environment;
        from_environment.look = look_from_environment(std::getenv("LOADER_LOOK"), from_environment.error);
        return win32::run_scr(program, args, from_environment);
    }
    win32::attach_parent_console();
    const char* title = program.name.data();
    for (std::string& arg : args)
        if (arg == "/?") arg = "--help";  // as Windows users ask
    const parsed_program_arguments parsed = parse_program_arguments(args);
    switch (parsed.command) {
        case program_command::help:
            return print_to_stdout(title, program_usage_text(title, what_it_does));
        case program_command::version:
            return print_to_stdout(title, version_text(title));
        case program_command::bad_arguments:
            report_error(title, parsed.error + " (see --help)");
            return exit_bad_arguments;
        case program_command::run:
            break;
    }
#if LOADER_HAVE_DOOR
    if (parsed.options.door) {
        // The caller is on the socket the board left us; the window never opens.
        door::door_settings as_door = *parsed.options.door;
        as_door.line_bps = parsed.options.door_bps;
        as_door.rows = parsed.options.rows;
        as_door.seed_cs = parsed.options.seed;
        as_door.report_error = report_error;
        return door::run_door(program, as_door);
    }
#endif
    win32::window_settings settings = parsed.options.window;
    settings.seed_cs = parsed.options.seed;
    if (!settings.look) {  // --look outweighs LOADER_LOOK
        std::string error;
        settings.look = look_from_environment(std::getenv("LOADER_LOOK"), error);
        if (!error.empty()) {
            report_error(title, error);
            return exit_bad_arguments;
        }
    }
    return win32::run_window(program, settings);
}

}  // namespace loader::programs
