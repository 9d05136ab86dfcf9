#include "retro_keys.hpp"

#include <libretro.h>

#include <array>
#include <utility>

namespace loader::libretro {

namespace {

bool is_printable_ascii(std::uint32_t c) { return c >= 32 && c < 127; }

// Keys that go down on a PC keyboard without putting anything in the BIOS buffer.
bool is_silent_key(unsigned keycode) {
    switch (keycode) {
        case RETROK_LSHIFT: case RETROK_RSHIFT:
        case RETROK_LCTRL: case RETROK_RCTRL:
        case RETROK_LALT: case RETROK_RALT:
        case RETROK_LMETA: case RETROK_RMETA:
        case RETROK_LSUPER: case RETROK_RSUPER:
        case RETROK_MODE: case RETROK_COMPOSE: case RETROK_MENU:
        case RETROK_CAPSLOCK: case RETROK_NUMLOCK: case RETROK_SCROLLOCK:
        case RETROK_PAUSE:
            return true;
        default:
            return false;
    }
}

std::optional<key> keypad_cursor_key(unsigned keycode) {
    switch (keycode) {
        case RETROK_KP8: return extended_key(scan_code::up);
        case RETROK_KP2: return extended_key(scan_code::down);
        case RETROK_KP4: return extended_key(scan_code::left);
        case RETROK_KP6: return extended_key(scan_code::right);
        case RETROK_KP7: return extended_key(scan_code::home);
        case RETROK_KP1: return extended_key(scan_code::end);
        case RETROK_KP9: return extended_key(scan_code::page_up);
        case RETROK_KP3: return extended_key(scan_code::page_down);
        case RETROK_KP0: return extended_key(scan_code::insert);
        case RETROK_KP_PERIOD: return extended_key(scan_code::del);
        default: return std::nullopt;
    }
}

std::optional<key> keypad_character_key(unsigned keycode) {
    if (keycode >= RETROK_KP0 && keycode <= RETROK_KP9) return character_key(static_cast<char>('0' + (keycode - RETROK_KP0)));
    switch (keycode) {
        case RETROK_KP_PERIOD: return character_key('.');
        case RETROK_KP_DIVIDE: return character_key('/');
        case RETROK_KP_MULTIPLY: return character_key('*');
        case RETROK_KP_MINUS: return character_key('-');
        case RETROK_KP_PLUS: return character_key('+');
        case RETROK_KP_ENTER: return enter_key;
        case RETROK_KP_EQUALS: return character_key('=');
        default: return std::nullopt;
    }
}

std::optional<key> named_extended_key(unsigned keycode) {
    if (keycode >= RETROK_F1 && keycode <= RETROK_F12) return function_key(1 + static_cast<int>(keycode - RETROK_F1));
    switch (keycode) {
        case RETROK_UP: return extended_key(scan_code::up);
        case RETROK_DOWN: return extended_key(scan_code::down);
        case RETROK_LEFT: return extended_key(scan_code::left);
        case RETROK_RIGHT: return extended_key(scan_code::right);
        case RETROK_HOME: return extended_key(scan_code::home);
        case RETROK_END: return extended_key(scan_code::end);
        case RETROK_PAGEUP: return extended_key(scan_code::page_up);
        case RETROK_PAGEDOWN: return extended_key(scan_code::page_down);
        case RETROK_INSERT: return extended_key(scan_code::insert);
        case RETROK_DELETE: return extended_key(scan_code::del);
        default: return std::nullopt;
    }
}

// Everything but the printable character keys, which differ between the callback and polling.
std::optional<key> non_character_key(unsigned keycode, std::uint16_t modifiers) {
    const bool ctrl_held = (modifiers & RETROKMOD_CTRL) != 0;
    const bool num_lock_on = (modifiers & RETROKMOD_NUMLOCK) != 0;
    // Break arrives as its own key, or as Pause or Scroll Lock with Ctrl held (the 83-key board's way).
    if (keycode == RETROK_BREAK || (ctrl_held && (keycode == RETROK_PAUSE || keycode == RETROK_SCROLLOCK)))
        return ctrl_break_key();
    if (is_silent_key(keycode)) return modifier_key();
    if (!num_lock_on)
        if (std::optional<key> k = keypad_cursor_key(keycode)) return k;
    if (std::optional<key> k = keypad_character_key(keycode)) return k;
    if (std::optional<key> k = named_extended_key(keycode)) return k;
    // Enter, Esc, Tab and Backspace have their control characters as keycodes.
    if (keycode == RETROK_RETURN || keycode == RETROK_ESCAPE || keycode == RETROK_TAB || keycode == RETROK_BACKSPACE)
        return character_key(static_cast<char>(keycode));
    return std::nullopt;
}

// libretro.h: every keycode from RETROK_BACKSPACE to RETROK_BREAK that names a key.
constexpr int polled_count = 5 + ('@' - ' ' + 1) + ('z' - '[' + 1) + (RETROK_KP_EQUALS - RETROK_KP0 + 1) +
                             (RETROK_F12 - RETROK_UP + 1) + (RETROK_RSUPER - RETROK_NUMLOCK + 1) + 2;
constexpr std::array polled = [] {
    std::array<unsigned, polled_count> codes{};
    int n = 0;
    for (unsigned c : {RETROK_BACKSPACE, RETROK_TAB, RETROK_RETURN, RETROK_ESCAPE, RETROK_PAUSE}) codes[n++] = c;
    for (unsigned c = ' '; c <= '@'; ++c) codes[n++] = c;  // space, punctuation, digits
    for (unsigned c = '['; c <= 'z'; ++c) codes[n++] = c;  // brackets, backquote, letters
    for (unsigned c = RETROK_KP0; c <= RETROK_KP_EQUALS; ++c) codes[n++] = c;
    for (unsigned c = RETROK_UP; c <= RETROK_F12; ++c) codes[n++] = c;
    for (unsigned c = RETROK_NUMLOCK; c <= RETROK_RSUPER; ++c) codes[n++] = c;
    for (unsigned c : {RETROK_DELETE, RETROK_BREAK}) codes[n++] = c;
    return codes;
}();

}  // namespace

std::optional<key> key_for_callback(unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    if (std::optional<key> k = non_character_key(keycode, modifiers)) return k;
    // The layout's own character where it is ASCII; with Ctrl held hosts give a
    // control character or none, and the window's keystroke is the key's own.
    if (is_printable_ascii(character)) return character_key(static_cast<char>(character));
    if (is_printable_ascii(keycode)) return character_key(static_cast<char>(keycode));
    return std::nullopt;
}

std::optional<key> keystroke_for_event(held_keys& keys, bool down, unsigned keycode, std::uint32_t character,
                                       std::uint16_t modifiers) {
    if (keycode >= RETROK_LAST) return std::nullopt;
    if (keycode == RETROK_UNKNOWN) {
        const bool own_keydown = std::exchange(keys.keydown_without_character, false);
        if (!down || own_keydown) return std::nullopt;
        return key_for_callback(keycode, character, modifiers);
    }
    keys.keydown_without_character = false;
    if (!down) {
        keys.held[keycode] = false;
        return std::nullopt;
    }
    const bool repeat = std::exchange(keys.held[keycode], true);
    const std::optional<key> k = key_for_callback(keycode, character, modifiers);
    keys.keydown_without_character = character == 0 && k && k->kind != key_kind::modifier;
    if (repeat) return std::nullopt;
    return k;
}

std::optional<key> key_for_polled(unsigned keycode, std::uint16_t modifiers) {
    if (std::optional<key> k = non_character_key(keycode, modifiers)) return k;
    if (!is_printable_ascii(keycode)) return std::nullopt;
    char c = static_cast<char>(keycode);
    const bool capitals = ((modifiers & RETROKMOD_SHIFT) != 0) != ((modifiers & RETROKMOD_CAPSLOCK) != 0);
    if (c >= 'a' && c <= 'z' && capitals) c = static_cast<char>(c - 'a' + 'A');
    return character_key(c);
}

polled_keycodes keycodes_to_poll() { return {polled.data(), static_cast<int>(polled.size())}; }

}  // namespace loader::libretro
