#pragma once
// What an SDL key going down means to the loader: a key for the core, the
// window's own Alt+Enter, or nothing. Pure, so it can be tested without a display.
#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>

#include "keyboard.hpp"

namespace loader::window {

enum class key_effect : std::uint8_t { none, core_key, toggle_fullscreen };

struct key_action {
    key_effect effect = key_effect::none;
    key pressed{};
    bool operator==(const key_action&) const = default;
};

// modifiers: SDL_Keymod bits as SDL reports them with the key (lock states included).
key_action action_for_key_down(SDL_Keycode keycode, SDL_Scancode scancode, std::uint16_t modifiers);

}  // namespace loader::window
