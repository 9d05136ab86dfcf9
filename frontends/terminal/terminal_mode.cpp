#include "terminal_mode.hpp"

namespace loader::terminal {

std::optional<terminal_mode> terminal_mode_named(std::string_view name) {
    if (name == "blocks") return terminal_mode::blocks;
    if (name == "sixel") return terminal_mode::sixel;
    if (name == "kitty") return terminal_mode::kitty;
    return std::nullopt;
}

}  // namespace loader::terminal
