#pragma once
// What a key going down in the window means, from its Windows virtual-key
// code: a key for the loader, Alt+Enter's fullscreen toggle, or nothing.
// Pure, so it is tested on any machine.
#include <cstdint>

#include "keyboard.hpp"

namespace loader::win32 {

enum class key_effect { nothing, core_key, toggle_fullscreen };

struct key_action {
    key_effect effect = key_effect::nothing;
    key pressed;
    bool operator==(const key_action&) const = default;
};

struct key_down {
    unsigned virtual_key = 0;
    bool ctrl_held = false;
    bool alt_held = false;
};

key_action action_for_key_down(key_down down);

// Whether the key ends the text screen: one that makes a keystroke, not a repeat.
bool ends_text_screen(const key_action& action, bool repeat);

}  // namespace loader::win32
