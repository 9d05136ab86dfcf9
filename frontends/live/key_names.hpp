#pragma once
// Keys by name, as people write them on a command line: a letter or digit,
// space, enter, esc, tab, backspace, f1..f12, left, right, up, down, shift,
// ctrl, alt, ctrl-break.
#include <optional>
#include <string_view>

#include "keyboard.hpp"

namespace loader::live {

std::optional<key> key_from_name(std::string_view name);

}  // namespace loader::live
