#include "window_keys.hpp"

#include "keyboard.hpp"

namespace loader::window {

namespace {

key_action press(key k) { return {key_effect::core_key, k}; }

bool is_printable_ascii(SDL_Keycode keycode) { return keycode >= 32 && keycode < 127; }

// The keypad with Num Lock off: the cursor keys printed under the digits.
std::optional<key> keypad_cursor_key(SDL_Keycode keycode) {
    switch (keycode) {
        case SDLK_KP_8: return extended_key(scan_code::up);
        case SDLK_KP_2: return extended_key(scan_code::down);
        case SDLK_KP_4: return extended_key(scan_code::left);
        case SDLK_KP_6: return extended_key(scan_code::right);
        case SDLK_KP_7: return extended_key(scan_code::home);
        case SDLK_KP_1: return extended_key(scan_code::end);
        case SDLK_KP_9: return extended_key(scan_code::page_up);
        case SDLK_KP_3: return extended_key(scan_code::page_down);
        case SDLK_KP_0: return extended_key(scan_code::insert);
        case SDLK_KP_PERIOD: return extended_key(scan_code::del);
        default: return std::nullopt;
    }
}

std::optional<key> keypad_character_key(SDL_Keycode keycode) {
    if (keycode >= SDLK_KP_1 && keycode <= SDLK_KP_9) return character_key(static_cast<char>('1' + (keycode - SDLK_KP_1)));
    switch (keycode) {
        case SDLK_KP_0: return character_key('0');
        case SDLK_KP_PERIOD: return character_key('.');
        case SDLK_KP_DIVIDE: return character_key('/');
        case SDLK_KP_MULTIPLY: return character_key('*');
        case SDLK_KP_MINUS: return character_key('-');
        case SDLK_KP_PLUS: return character_key('+');
        case SDLK_KP_ENTER: return enter_key;
        case SDLK_KP_EQUALS: return character_key('=');
        case SDLK_KP_COMMA: return character_key(',');
        default: return std::nullopt;
    }
}

std::optional<key> named_extended_key(SDL_Keycode keycode) {
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return function_key(1 + static_cast<int>(keycode - SDLK_F1));
    switch (keycode) {
        case SDLK_UP: return extended_key(scan_code::up);
        case SDLK_DOWN: return extended_key(scan_code::down);
        case SDLK_LEFT: return extended_key(scan_code::left);
        case SDLK_RIGHT: return extended_key(scan_code::right);
        case SDLK_HOME: return extended_key(scan_code::home);
        case SDLK_END: return extended_key(scan_code::end);
        case SDLK_PAGEUP: return extended_key(scan_code::page_up);
        case SDLK_PAGEDOWN: return extended_key(scan_code::page_down);
        case SDLK_INSERT: return extended_key(scan_code::insert);
        case SDLK_DELETE: return extended_key(scan_code::del);
        default: return std::nullopt;
    }
}

// Keys that go down on a PC keyboard without putting anything in the BIOS buffer.
bool is_silent_key(SDL_Keycode keycode) {
    switch (keycode) {
        case SDLK_LSHIFT: case SDLK_RSHIFT:
        case SDLK_LCTRL: case SDLK_RCTRL:
        case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI:
        case SDLK_MODE:  // AltGr on some layouts
        case SDLK_APPLICATION:
        case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        case SDLK_PAUSE:
            return true;
        default:
            return false;
    }
}

// Where the layout gives a key a character outside ASCII (é, ß, Cyrillic),
// the character the same key has on a US keyboard, as a PC BIOS would give it.
std::optional<key> us_layout_character(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return character_key(static_cast<char>('a' + (scancode - SDL_SCANCODE_A)));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return character_key(static_cast<char>('1' + (scancode - SDL_SCANCODE_1)));
    switch (scancode) {
        case SDL_SCANCODE_0: return character_key('0');
        case SDL_SCANCODE_MINUS: return character_key('-');
        case SDL_SCANCODE_EQUALS: return character_key('=');
        case SDL_SCANCODE_LEFTBRACKET: return character_key('[');
        case SDL_SCANCODE_RIGHTBRACKET: return character_key(']');
        case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSBACKSLASH: return character_key('\\');
        case SDL_SCANCODE_NONUSHASH: return character_key('#');
        case SDL_SCANCODE_SEMICOLON: return character_key(';');
        case SDL_SCANCODE_APOSTROPHE: return character_key('\'');
        case SDL_SCANCODE_GRAVE: return character_key('`');
        case SDL_SCANCODE_COMMA: return character_key(',');
        case SDL_SCANCODE_PERIOD: return character_key('.');
        case SDL_SCANCODE_SLASH: return character_key('/');
        default: return std::nullopt;
    }
}

}  // namespace

key_action action_for_key_down(SDL_Keycode keycode, SDL_Scancode scancode, std::uint16_t modifiers) {
    const bool ctrl_held = (modifiers & KMOD_CTRL) != 0;
    const bool alt_held = (modifiers & KMOD_ALT) != 0;
    const bool num_lock_on = (modifiers & KMOD_NUM) != 0;

    // X11 reports Break as the Pause key with Ctrl held; Ctrl+Scroll Lock is
    // Break on keyboards without a Pause key, as on the old 83-key board.
    const bool pause_key = keycode == SDLK_PAUSE || scancode == SDL_SCANCODE_PAUSE;
    if (ctrl_held && (pause_key || keycode == SDLK_SCROLLLOCK)) return press(ctrl_break_key());

    const bool enter = keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER;
    if (alt_held && enter) return {key_effect::toggle_fullscreen, {}};

    if (is_silent_key(keycode) || pause_key) return press(modifier_key());
    if (!num_lock_on)
        if (std::optional<key> k = keypad_cursor_key(keycode)) return press(*k);
    if (std::optional<key> k = keypad_character_key(keycode)) return press(*k);
    if (std::optional<key> k = named_extended_key(keycode)) return press(*k);
    // Enter, Esc, Tab and Backspace have their control characters as keycodes.
    if (is_printable_ascii(keycode) || keycode == SDLK_RETURN || keycode == SDLK_ESCAPE || keycode == SDLK_TAB ||
        keycode == SDLK_BACKSPACE)
        return press(character_key(static_cast<char>(keycode)));
    // Keycodes without the scancode mask are the characters the layout prints.
    if ((keycode & SDLK_SCANCODE_MASK) == 0)
        if (std::optional<key> k = us_layout_character(scancode)) return press(*k);
    return {};
}

}  // namespace loader::window

namespace loader::window {

bool ends_text_screen(const key_action& action, bool repeat) {
    return !repeat && action.effect == key_effect::core_key && makes_keystroke(action.pressed);
}

}  // namespace loader::window
