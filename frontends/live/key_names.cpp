#include "key_names.hpp"

#include <cctype>

namespace loader::live {

std::optional<key> key_from_name(std::string_view name) {
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return character_key(name[0]);
    struct named {
        std::string_view name;
        key pressed;
    };
    static const named names[] = {
        {"space", space_key},
        {"enter", enter_key},
        {"esc", escape_key},
        {"tab", tab_key},
        {"backspace", backspace_key},
        {"left", extended_key(scan_code::left)},
        {"right", extended_key(scan_code::right)},
        {"up", extended_key(scan_code::up)},
        {"down", extended_key(scan_code::down)},
        {"shift", modifier_key()},
        {"ctrl", modifier_key()},
        {"alt", modifier_key()},
        {"ctrl-break", ctrl_break_key()},
    };
    for (const named& n : names)
        if (n.name == name) return n.pressed;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12 && name[1] != '0') return function_key(n);
    }
    return std::nullopt;
}

}  // namespace loader::live
