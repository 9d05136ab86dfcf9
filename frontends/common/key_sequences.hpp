#pragma once
// The keys behind the escape sequences a terminal or a BBS caller's client
// sends, from xterm's and the VT220's public documentation: "ESC [ n ~" for
// the editing and function keys, and the final letter of "ESC [ A",
// "ESC [ 1;5A", "ESC O P" and the like. Each reader keeps its own state
// machine; only what a finished sequence means is shared.
#include <optional>

#include "keyboard.hpp"

namespace loader {

// "ESC [ n ~" (xterm, the Linux console, VT220); none for a number no key sends.
std::optional<key> key_of_tilde_number(int n);
// The final letter of a cursor or SS3 sequence; none for a letter no key sends.
std::optional<key> key_of_final_letter(char final_byte);

}  // namespace loader
