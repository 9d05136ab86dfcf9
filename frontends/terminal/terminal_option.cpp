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

}  // namespace loader::terminal
