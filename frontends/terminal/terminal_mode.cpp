#include "terminal_mode.hpp"

namespace loader::terminal {

std::optional<terminal_mode> terminal_mode_named(std::string_view name) {
    if (name == "blocks") return terminal_mode::blocks;
    if (name == "sixel") return terminal_mode::sixel;
    if (name == "kitty") return terminal_mode::kitty;
    return std::nullopt;
}

const char* terminal_mode_name(terminal_mode mode) {
    switch (mode) {
        case terminal_mode::blocks: return "blocks";
        case terminal_mode::sixel: return "sixel";
        case terminal_mode::kitty: return "kitty";
    }
    return "blocks";
}

}  // namespace loader::terminal
