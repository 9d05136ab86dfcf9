#pragma once
// How the terminal shows the screen: half blocks in colour (everywhere),
// sixel graphics, or the kitty graphics protocol.
#include <optional>
#include <string_view>

namespace loader::terminal {

enum class terminal_mode { blocks, sixel, kitty };

std::optional<terminal_mode> terminal_mode_named(std::string_view name);

}  // namespace loader::terminal
