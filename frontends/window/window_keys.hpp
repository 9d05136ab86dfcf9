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

// Whether a key going down ends the text screen the window shows after the
// program: one that makes a keystroke, as it would end the loader (a lone
// modifier, Ctrl+Break and Alt+Enter do not), and not an auto-repeat of the
// key still held from the loader's end.
bool ends_text_screen(const key_action& action, bool repeat);

}  // namespace loader::window
