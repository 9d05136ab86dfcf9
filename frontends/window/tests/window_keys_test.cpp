#include <gtest/gtest.h>

#include "keyboard.hpp"
#include "presenter_choice.hpp"
#include "run_window.hpp"
#include "window_keys.hpp"

namespace loader::window {
namespace {

TEST(WindowKeys, WhatEachSdlKeyMeansToTheLoader) {
    const key_action nothing{};
    const key_action fullscreen{key_effect::toggle_fullscreen, {}};
    auto core = [](key k) { return key_action{key_effect::core_key, k}; };
    struct key_case {
        const char* name;
        SDL_Keycode keycode;
        SDL_Scancode scancode;
        std::uint16_t modifiers;
        key_action expected;
    };
    const key_case cases[] = {
        // Ordinary keys: the keycode's ASCII character, whatever locks are on.
        {"letter", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, core(character_key('a'))},
        {"letter with shift and caps lock", SDLK_q, SDL_SCANCODE_Q, KMOD_LSHIFT | KMOD_CAPS, core(character_key('q'))},
        {"letter with ctrl", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, core(character_key('c'))},
        {"digit", SDLK_7, SDL_SCANCODE_7, KMOD_NUM, core(character_key('7'))},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, core(space_key)},
        {"punctuation", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, KMOD_NONE, core(character_key(';'))},
        {"layout's own character falls back to the US key", 0xE9 /* é */, SDL_SCANCODE_2, KMOD_NONE, core(character_key('2'))},
        {"enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, core(enter_key)},
        {"esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, core(escape_key)},
        {"tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, core(tab_key)},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, core(backspace_key)},
        // Extended keys: their BIOS scan codes.
        {"f1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, core(function_key(1))},
        {"f10", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, core(function_key(10))},
        {"f12", SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, core(function_key(12))},
        {"up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, core(extended_key(scan_code::up))},
        {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, core(extended_key(scan_code::left))},
        {"page down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, core(extended_key(scan_code::page_down))},
        {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, core(extended_key(scan_code::del))},
        // The keypad follows Num Lock.
        {"keypad 8, num lock on", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM, core(character_key('8'))},
        {"keypad 8, num lock off", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, core(extended_key(scan_code::up))},
        {"keypad 0, num lock off", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NONE, core(extended_key(scan_code::insert))},
        {"keypad 5, num lock off", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, core(character_key('5'))},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, core(enter_key)},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, core(character_key('+'))},
        // Keys that go down without a keystroke.
        {"shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, core(modifier_key())},
        {"ctrl alone", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, core(modifier_key())},
        {"alt alone", SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT, core(modifier_key())},
        {"logo key alone", SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI, core(modifier_key())},
        {"caps lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, core(modifier_key())},
        {"pause alone", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_NONE, core(modifier_key())},
        // Break: Pause (or Scroll Lock) with Ctrl, as X11 and xdotool deliver it.
        {"ctrl+pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, core(ctrl_break_key())},
        {"right ctrl+pause, num lock on", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_RCTRL | KMOD_NUM, core(ctrl_break_key())},
        {"ctrl+scroll lock", SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, KMOD_LCTRL, core(ctrl_break_key())},
        // Alt+Enter belongs to the window.
        {"alt+enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, fullscreen},
        {"right alt+keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_RALT | KMOD_NUM, fullscreen},
        {"ctrl+enter is still enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LCTRL, core(enter_key)},
        // Keys a PC keyboard does not have.
        {"volume up", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, KMOD_NONE, nothing},
        {"f13", SDLK_F13, SDL_SCANCODE_F13, KMOD_NONE, nothing},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        const key_action got = action_for_key_down(c.keycode, c.scancode, c.modifiers);
        EXPECT_EQ(got.effect, c.expected.effect);
        EXPECT_EQ(got.pressed.kind, c.expected.pressed.kind);
        EXPECT_EQ(got.pressed.code, c.expected.pressed.code);
    }
}

// The text screen after the program ends goes on the loader's own rule: a
// keystroke ends it, a lone modifier or Ctrl+Break does not, nor does the
// window's Alt+Enter or the auto-repeat of a key still held from the end.
TEST(WindowKeys, WhichKeysEndTheTextScreen) {
    struct end_case {
        const char* name;
        SDL_Keycode keycode;
        SDL_Scancode scancode;
        std::uint16_t modifiers;
        bool repeat;
        bool ends;
    };
    const end_case cases[] = {
        {"letter", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, false, true},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, false, true},
        {"esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, false, true},
        {"f1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, false, true},
        {"ctrl+c is a keystroke", SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, false, true},
        {"space held from the end, repeating", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, true, false},
        {"shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, false, false},
        {"logo key alone", SDLK_LGUI, SDL_SCANCODE_LGUI, KMOD_LGUI, false, false},
        {"ctrl+pause (break)", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, false, false},
        {"alt+enter toggles fullscreen", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false, false},
        {"a key the loaders do not know", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, KMOD_NONE, false, false},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ends_text_screen(action_for_key_down(c.keycode, c.scancode, c.modifiers), c.repeat), c.ends);
    }
}

// Only a program that ended shows its text screen, and only when asked to
// (the program layer asks when stdout is no terminal).
TEST(WindowEnding, TextScreenOnlyAfterTheProgramEnded) {
    window_settings asked;
    asked.show_text_screen = true;
    const window_settings not_asked;
    EXPECT_TRUE(holds_text_screen(live::live_end::ended, asked));
    EXPECT_FALSE(holds_text_screen(live::live_end::closed, asked));
    EXPECT_FALSE(holds_text_screen(live::live_end::signalled, asked));
    for (live::live_end how : {live::live_end::ended, live::live_end::closed, live::live_end::signalled})
        EXPECT_FALSE(holds_text_screen(how, not_asked));
}

TEST(PresenterChoice, SoftwareRenderersByName) {
    for (const char* software : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "swrast", "software"})
        EXPECT_TRUE(names_software_renderer(software)) << software;
    for (const char* hardware : {"opengl", "opengles2", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                                 "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", "NVIDIA GeForce GTX 1080/PCIe/SSE2"})
        EXPECT_FALSE(names_software_renderer(hardware)) << hardware;
}

}  // namespace
}  // namespace loader::window
