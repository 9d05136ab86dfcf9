#include "terminal_option.hpp"

namespace loader::terminal {

std::optional<terminal_request> terminal_request_named(std::string_view value) {
    if (value == "auto") return terminal_request{true, std::nullopt};
    if (const auto mode = terminal_mode_named(value)) return terminal_request{true, *mode};
    return std::nullopt;
}

std::string bad_terminal_value(std::string_view where, std::string_view value) {
    return std::string(where) + ": \"" + std::string(value) + "\" is not blocks, sixel, kitty or auto";
}

environment_request terminal_request_from_environment(const char* value) {
    environment_request result;
    if (!value || !*value) return result;
    if (const auto request = terminal_request_named(value))
        result.request = *request;
    else
        result.error = bad_terminal_value("LOADER_TERMINAL", value);
    return result;
}

std::optional<colour_depth> colour_depth_named(std::string_view value) {
    if (value == "24bit") return colour_depth::truecolor;
    if (value == "256") return colour_depth::colours_256;
    if (value == "16") return colour_depth::colours_16;
    return std::nullopt;
}

std::string bad_colours_value(std::string_view where, std::string_view value) {
    return std::string(where) + ": \"" + std::string(value) + "\" is not 24bit, 256 or 16";
}

environment_colours colours_from_environment(const char* value) {
    environment_colours result;
    if (!value || !*value) return result;
    result.depth = colour_depth_named(value);
    if (!result.depth) result.error = bad_colours_value("LOADER_COLOURS", value);
    return result;
}

}  // namespace loader::terminal
