#pragma once
// What a key going down means to the loaders: whether it makes a keystroke
// (and so ends a loader at its next poll), and the keystroke's text.
#include <cstdint>
#include <string>

namespace loader {

// A key as the keyboard layer sees it going down.
enum class key_kind : std::uint8_t {
    character,   // an ordinary key: one ASCII character
    extended,    // a function or cursor key: a zero character, then its scan code
    modifier,    // Shift, Ctrl, Alt or the logo key alone: no keystroke
    ctrl_break,  // no keystroke either
};

struct key {
    key_kind kind = key_kind::character;
    std::uint8_t code = 0;
    bool operator==(const key&) const = default;
};

// A key that goes down at a set virtual time.
struct scheduled_key {
    std::int64_t at_ns = 0;
    key pressed;
};

// BIOS scan codes of the extended keys (IBM PC/AT keyboard, public documentation).
namespace scan_code {
inline constexpr std::uint8_t f1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
}  // namespace scan_code

inline constexpr key character_key(char c) { return {key_kind::character, static_cast<std::uint8_t>(c)}; }
inline constexpr key extended_key(std::uint8_t scan) { return {key_kind::extended, scan}; }
inline constexpr key modifier_key() { return {key_kind::modifier, 0}; }
inline constexpr key ctrl_break_key() { return {key_kind::ctrl_break, 0}; }

inline constexpr key enter_key = character_key('\r');
inline constexpr key escape_key = character_key('\x1b');
inline constexpr key tab_key = character_key('\t');
inline constexpr key backspace_key = character_key('\b');
inline constexpr key space_key = character_key(' ');

key function_key(int n);  // F1..F12

bool makes_keystroke(key k);
// One character for an ordinary key; a zero character and the scan code for an extended one.
std::string keystroke_text(key k);

}  // namespace loader
