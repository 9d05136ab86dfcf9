#pragma once
// libretro's keys as the loaders see them, the same keystrokes the window makes
// from SDL's: keycodes are libretro's RETROK_* values (ASCII for the printable
// keys, as in libretro.h), modifiers its RETROKMOD_* bits.
#include <libretro.h>

#include <array>
#include <cstdint>
#include <optional>

#include "keyboard.hpp"

namespace loader::libretro {

// A key going down as the keyboard callback reports it: `character` is the
// UTF-32 character the host's layout gives (0 when none).
std::optional<key> key_for_callback(unsigned keycode, std::uint32_t character, std::uint16_t modifiers);

// Keys held, from the callback and from polling alike, so a press seen both ways counts once.
struct held_keys {
    std::array<bool, RETROK_LAST> held{};
    bool keydown_without_character = false;  // the last callback event: its character may follow alone
};

// A keyboard callback event's keystroke, if it makes one. A repeat of a held
// key makes none. Keycode 0 with a character (an input method's characters,
// Windows' WM_CHAR, SDL3's text) has no release, so nothing is held for it;
// right after a keydown that came without a character it is that key's own.
std::optional<key> keystroke_for_event(held_keys& keys, bool down, unsigned keycode, std::uint32_t character,
                                       std::uint16_t modifiers);

// A key found down by polling, which gives no character: the US layout's,
// capitals with Shift or Caps Lock; the modifiers as polled too.
std::optional<key> key_for_polled(unsigned keycode, std::uint16_t modifiers);

// The keycodes worth polling: every one key_for_polled answers for.
struct polled_keycodes {
    const unsigned* codes;
    int count;
};
polled_keycodes keycodes_to_poll();

}  // namespace loader::libretro
