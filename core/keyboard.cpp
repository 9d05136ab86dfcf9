#include "keyboard.hpp"

namespace loader {

key function_key(int n) {
    if (n <= 10) return extended_key(static_cast<std::uint8_t>(scan_code::f1 + n - 1));
    return extended_key(n == 11 ? scan_code::f11 : scan_code::f12);
}

bool makes_keystroke(key k) { return k.kind == key_kind::character || k.kind == key_kind::extended; }

std::string keystroke_text(key k) {
    if (k.kind == key_kind::character) return std::string(1, static_cast<char>(k.code));
    if (k.kind == key_kind::extended) return std::string{'\0', static_cast<char>(k.code)};
    return {};
}

}  // namespace loader
