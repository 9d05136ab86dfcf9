#pragma once
// How the terminal shows the screen: half blocks in colour (everywhere),
// sixel graphics, or the kitty graphics protocol; and the colours blocks have.
#include <optional>
#include <string_view>

namespace loader::terminal {

enum class terminal_mode { blocks, sixel, kitty };

// The colours half blocks are drawn in: 24-bit SGR, the xterm 256-colour cube
// and grey ramp, or the 16 colours of the Linux console.
enum class colour_depth { truecolor, colours_256, colours_16 };

std::optional<terminal_mode> terminal_mode_named(std::string_view name);

}  // namespace loader::terminal
