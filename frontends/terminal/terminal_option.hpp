#pragma once
// Whether to play in the terminal, and in which mode: --terminal[=MODE] on
// the command line, or LOADER_TERMINAL=MODE in the environment (the same as
// the option; the command line wins). MODE is blocks, sixel, kitty or auto;
// auto, or no mode, lets the terminal's answers choose.
#include <optional>
#include <string>
#include <string_view>

#include "terminal_mode.hpp"

namespace loader::terminal {

struct terminal_request {
    bool wanted = false;                // play in the terminal even when a window could open
    std::optional<terminal_mode> mode;  // none: choose from the terminal
    bool operator==(const terminal_request&) const = default;
};

// A MODE value: blocks, sixel, kitty or auto; nullopt when it is none of them.
std::optional<terminal_request> terminal_request_named(std::string_view value);

// "--terminal: \"x\" is not blocks, sixel, kitty or auto"
std::string bad_terminal_value(std::string_view where, std::string_view value);

struct environment_request {
    terminal_request request;  // wanted only when LOADER_TERMINAL is set and not empty
    std::string error;         // a bad value: one line to show, exit 2
};

// value: LOADER_TERMINAL's value, or nullptr when it is not set.
environment_request terminal_request_from_environment(const char* value);

// The colours blocks are drawn in, said outright (--colours DEPTH, or LOADER_COLOURS=DEPTH; the
// command line wins): 24bit, 256 or 16. It wins over COLORTERM, TERM and the terminal's answers.
std::optional<colour_depth> colour_depth_named(std::string_view value);

// "--colours: \"x\" is not 24bit, 256 or 16"
std::string bad_colours_value(std::string_view where, std::string_view value);

struct environment_colours {
    std::optional<colour_depth> depth;  // only when LOADER_COLOURS is set and not empty
    std::string error;                  // a bad value: one line to show, exit 2
};

// value: LOADER_COLOURS's value, or nullptr when it is not set.
environment_colours colours_from_environment(const char* value);

}  // namespace loader::terminal
