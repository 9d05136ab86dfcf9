#include "win32_keys.hpp"

#include <optional>

namespace loader::win32 {

namespace {

// Virtual-key codes, as Microsoft's "Virtual-Key Codes" documentation lists them.
namespace vk {
constexpr unsigned cancel = 0x03;  // Ctrl+Break
constexpr unsigned back = 0x08, tab = 0x09, enter = 0x0D;
constexpr unsigned shift = 0x10, control = 0x11, menu = 0x12, pause = 0x13, capital = 0x14;
constexpr unsigned escape = 0x1B, space = 0x20;
constexpr unsigned prior = 0x21, next = 0x22, end = 0x23, home = 0x24;
constexpr unsigned left = 0x25, up = 0x26, right = 0x27, down = 0x28;
constexpr unsigned insert = 0x2D, del = 0x2E;
constexpr unsigned digit_0 = 0x30, digit_9 = 0x39, letter_a = 0x41, letter_z = 0x5A;
constexpr unsigned left_win = 0x5B, right_win = 0x5C, apps = 0x5D;
constexpr unsigned numpad_0 = 0x60, numpad_9 = 0x69;
constexpr unsigned multiply = 0x6A, add = 0x6B, subtract = 0x6D, decimal = 0x6E, divide = 0x6F;
constexpr unsigned f1 = 0x70, f12 = 0x7B;
constexpr unsigned num_lock = 0x90, scroll = 0x91;
constexpr unsigned left_shift = 0xA0, right_menu = 0xA5;
}  // namespace vk

key_action press(key k) { return {key_effect::core_key, k}; }

// The US layout's unshifted characters on the punctuation keys (VK_OEM_1..VK_OEM_102).
std::optional<char> punctuation(unsigned code) {
    switch (code) {
        case 0xBA: return ';';
        case 0xBB: return '=';
        case 0xBC: return ',';
        case 0xBD: return '-';
        case 0xBE: return '.';
        case 0xBF: return '/';
        case 0xC0: return '`';
        case 0xDB: return '[';
        case 0xDC: return '\\';
        case 0xDD: return ']';
        case 0xDE: return '\'';
        case 0xE2: return '\\';
        default: return std::nullopt;
    }
}

std::optional<key> extended(unsigned code) {
    if (code >= vk::f1 && code <= vk::f12) return function_key(static_cast<int>(code - vk::f1) + 1);
    switch (code) {
        case vk::up: return extended_key(scan_code::up);
        case vk::down: return extended_key(scan_code::down);
        case vk::left: return extended_key(scan_code::left);
        case vk::right: return extended_key(scan_code::right);
        case vk::home: return extended_key(scan_code::home);
        case vk::end: return extended_key(scan_code::end);
        case vk::prior: return extended_key(scan_code::page_up);
        case vk::next: return extended_key(scan_code::page_down);
        case vk::insert: return extended_key(scan_code::insert);
        case vk::del: return extended_key(scan_code::del);
        default: return std::nullopt;
    }
}

// Keys that go down on a PC keyboard without putting anything in the BIOS buffer.
bool is_silent(unsigned code) {
    switch (code) {
        case vk::shift: case vk::control: case vk::menu:
        case vk::left_win: case vk::right_win: case vk::apps:
        case vk::capital: case vk::num_lock: case vk::scroll: case vk::pause:
            return true;
        default:
            return code >= vk::left_shift && code <= vk::right_menu;
    }
}

}  // namespace

key_action action_for_key_down(key_down down) {
    const unsigned code = down.virtual_key;
    // Windows reports Ctrl+Pause as VK_CANCEL; Ctrl+Scroll Lock is Break on the old 83-key board.
    if (code == vk::cancel || (down.ctrl_held && (code == vk::pause || code == vk::scroll)))
        return press(ctrl_break_key());
    if (down.alt_held && code == vk::enter) return {key_effect::toggle_fullscreen, {}};
    if (is_silent(code)) return press(modifier_key());
    if (std::optional<key> k = extended(code)) return press(*k);
    if (code >= vk::letter_a && code <= vk::letter_z) return press(character_key(static_cast<char>('a' + (code - vk::letter_a))));
    if (code >= vk::digit_0 && code <= vk::digit_9) return press(character_key(static_cast<char>('0' + (code - vk::digit_0))));
    if (code >= vk::numpad_0 && code <= vk::numpad_9) return press(character_key(static_cast<char>('0' + (code - vk::numpad_0))));
    switch (code) {
        case vk::enter: return press(enter_key);
        case vk::escape: return press(escape_key);
        case vk::tab: return press(tab_key);
        case vk::back: return press(backspace_key);
        case vk::space: return press(space_key);
        case vk::multiply: return press(character_key('*'));
        case vk::add: return press(character_key('+'));
        case vk::subtract: return press(character_key('-'));
        case vk::decimal: return press(character_key('.'));
        case vk::divide: return press(character_key('/'));
        default: break;
    }
    if (std::optional<char> c = punctuation(code)) return press(character_key(*c));
    return {};
}

bool ends_text_screen(const key_action& action, bool repeat) {
    return !repeat && action.effect == key_effect::core_key && makes_keystroke(action.pressed);
}

}  // namespace loader::win32
