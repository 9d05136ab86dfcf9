#pragma once
// The command line of EFHC and EFHC2: options to run with, a request for the
// help or the version, or one line naming what is wrong. A new option is a
// field here and one row in the table in program_options.cpp; the usage line
// and --help are made from that table. A build without the window or the
// terminal has no options for it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if LOADER_HAVE_WINDOW
#include "window_settings.hpp"
#endif
#if LOADER_HAVE_TERMINAL
#include "terminal_option.hpp"
#endif
#if LOADER_HAVE_WIN32
#include "win32_settings.hpp"
#endif
#if LOADER_HAVE_DOOR
#include "run_door.hpp"
#endif

namespace loader::programs {

inline constexpr int exit_bad_arguments = 2;

struct program_options {
    std::optional<std::int64_t> seed;  // read in place of the time of day, in hundredths
#if LOADER_HAVE_WINDOW
    window::window_settings window;
#elif LOADER_HAVE_WIN32
    win32::window_settings window;
#endif
#if LOADER_HAVE_TERMINAL
    std::optional<terminal::terminal_request> terminal;  // --terminal given: play in the terminal
    std::optional<terminal::colour_depth> colours;        // --colours given: the terminal's colours
#endif
#if LOADER_HAVE_DOOR
    std::optional<door::door_settings> door;  // --door given: play as a door for a board's caller
    std::optional<std::int64_t> door_bps;
    std::optional<int> rows;
#endif
};

enum class program_command { run, help, version, bad_arguments };

struct parsed_program_arguments {
    program_command command = program_command::run;
    program_options options;
    std::string error;  // for bad_arguments
};

// args without the program name.
parsed_program_arguments parse_program_arguments(const std::vector<std::string>& args);

#if LOADER_HAVE_WINDOW
// The presenter LOADER_PRESENTER asks for (value: the variable, or null when
// unset); an empty error when it is unset, empty, "surface" or "gpu".
window::presenter_kind presenter_from_environment(const char* value, std::string& error);
#endif
#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
// The look LOADER_LOOK asks for, plain when it is unset or empty; an error for anything but plain or crt.
screen_look look_from_environment(const char* value, std::string& error);
#endif

// what_it_does: one line about the program, for under the usage line.
std::string program_usage_text(std::string_view program, std::string_view what_it_does);

// "EFHC 1.0.0\n"
std::string version_text(std::string_view program);

}  // namespace loader::programs
