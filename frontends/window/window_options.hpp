#pragma once
// The command line of the window programs EFHC and EFHC2: options to run
// with, a request for the help or the version, or one line naming what is wrong.
// A new option is a field in window_options and one row in the table in
// window_options.cpp; the usage line and --help are made from that table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presenter_choice.hpp"
#include "terminal_option.hpp"

namespace loader::window {

inline constexpr int exit_bad_arguments = 2;

// The smallest window the 4:3 screen still shows whole in; the largest any desktop has.
inline constexpr int min_window_width = 320;
inline constexpr int min_window_height = 240;
inline constexpr int max_window_side = 16384;

struct window_size {
    int width = 0, height = 0;  // in screen coordinates
    bool operator==(const window_size&) const = default;
};

struct window_options {
    bool fullscreen = false;
    std::optional<std::int64_t> seed;  // read in place of the time of day, in hundredths
    std::optional<window_size> size;   // the default fills about 80% of the desktop's height
    presenter_kind presenter = presenter_kind::automatic;
    std::optional<terminal::terminal_request> terminal = std::nullopt;  // --terminal given: play in the terminal
};

enum class window_command { run, help, version, bad_arguments };

struct parsed_window_arguments {
    window_command command = window_command::run;
    window_options options;
    std::string error;  // for bad_arguments
};

// args without the program name.
parsed_window_arguments parse_window_arguments(const std::vector<std::string>& args);

// The presenter LOADER_PRESENTER asks for (value: the variable, or null when
// unset); an empty error when it is unset, empty, "surface" or "gpu".
presenter_kind presenter_from_environment(const char* value, std::string& error);

// what_it_does: one line about the program, for under the usage line.
std::string window_usage_text(std::string_view program, std::string_view what_it_does);

// "EFHC 1.0.0\n"
std::string version_text(std::string_view program);

}  // namespace loader::window
