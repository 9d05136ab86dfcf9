// The Win32 front end's pure parts, natively: what a virtual key means, and
// Windows' screensaver command line.
#include <gtest/gtest.h>

#include "scr_arguments.hpp"
#include "win32_keys.hpp"

namespace loader::win32 {
namespace {

struct key_case {
    key_down down;
    key_action wanted;
};

key_action core(key k) { return {key_effect::core_key, k}; }

TEST(Win32Keys, VirtualKeysMeanWhatTheLinuxWindowsKeysMean) {
    const key_case cases[] = {
        {{0x41}, core(character_key('a'))},             // A, Shift or not, as the SDL window gives it
        {{0x5A}, core(character_key('z'))},
        {{0x39}, core(character_key('9'))},
        {{0x63}, core(character_key('3'))},             // keypad 3 with Num Lock on
        {{0x0D}, core(enter_key)},
        {{0x1B}, core(escape_key)},
        {{0x20}, core(space_key)},
        {{0xBD}, core(character_key('-'))},
        {{0xDE}, core(character_key('\''))},
        {{0x70}, core(function_key(1))},
        {{0x7B}, core(function_key(12))},
        {{0x26}, core(extended_key(scan_code::up))},
        {{0x22}, core(extended_key(scan_code::page_down))},  // also keypad 3 with Num Lock off
        {{0x2E}, core(extended_key(scan_code::del))},
        {{0x10}, core(modifier_key())},                 // a lone Shift, Ctrl, Alt or Win: no keystroke
        {{0x11}, core(modifier_key())},
        {{0x12}, core(modifier_key())},
        {{0x5B}, core(modifier_key())},
        {{0xA1}, core(modifier_key())},
        {{0x14}, core(modifier_key())},
        {{0x03}, core(ctrl_break_key())},               // Ctrl+Pause comes as VK_CANCEL
        {{0x91, true}, core(ctrl_break_key())},         // Ctrl+Scroll Lock
        {{0x0D, false, true}, {key_effect::toggle_fullscreen, {}}},
        {{0x41, false, true}, core(character_key('a'))},  // Alt+A is still A
        {{0xFF}, {}},
    };
    for (const key_case& c : cases)
        EXPECT_EQ(action_for_key_down(c.down), c.wanted) << "virtual key 0x" << std::hex << c.down.virtual_key;
}

TEST(Win32Keys, OnlyAFreshKeystrokeEndsTheTextScreen) {
    EXPECT_TRUE(ends_text_screen(core(character_key('a')), false));
    EXPECT_FALSE(ends_text_screen(core(character_key('a')), true));
    EXPECT_FALSE(ends_text_screen(core(modifier_key()), false));
    EXPECT_FALSE(ends_text_screen({key_effect::toggle_fullscreen, {}}, false));
}

struct scr_case {
    std::vector<std::string> args;
    scr_mode mode;
    std::uint64_t window;
};

TEST(ScrArguments, WindowsWaysOfAskingAreAllTaken) {
    const scr_case cases[] = {
        {{}, scr_mode::settings, 0},
        {{"/c"}, scr_mode::settings, 0},
        {{"/C:1234"}, scr_mode::settings, 1234},
        {{"-c", "99"}, scr_mode::settings, 99},
        {{"/s"}, scr_mode::run, 0},
        {{"/S"}, scr_mode::run, 0},
        {{"/p", "4242"}, scr_mode::preview, 4242},
        {{"/P:4242"}, scr_mode::preview, 4242},
        {{"/p", "4294967295"}, scr_mode::preview, 4294967295u},
    };
    for (const scr_case& c : cases) {
        const scr_request r = read_scr_arguments(c.args);
        const std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.error, "") << line;
        EXPECT_EQ(r.mode, c.mode) << line;
        EXPECT_EQ(r.window, c.window) << line;
    }
}

TEST(ScrArguments, BadLinesGetOneLineSayingWhatIsWrong) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/p"}, "/p needs the preview window's handle, a decimal number"},
        {{"/p", "0"}, "/p: \"0\" is not a window handle (a decimal number from 1 to 4294967295)"},
        {{"/p", "-5"}, "/p: \"-5\" is not a window handle (a decimal number from 1 to 4294967295)"},
        {{"/p", "0x10"}, "/p: \"0x10\" is not a window handle (a decimal number from 1 to 4294967295)"},
        {{"/p:4294967296"}, "/p: \"4294967296\" is not a window handle (a decimal number from 1 to 4294967295)"},
        {{"/p", "12", "x"}, "unexpected argument \"x\""},
        {{"/s", "1"}, "/s takes nothing after it"},
        {{"/x"}, "unexpected argument \"/x\": give /s, /p HWND or /c"},
        {{"/save"}, "unexpected argument \"/save\": give /s, /p HWND or /c"},
        {{"s"}, "unexpected argument \"s\": give /s, /p HWND or /c"},
    };
    for (const auto& [args, wanted] : cases) EXPECT_EQ(read_scr_arguments(args).error, wanted) << args[0];
}

}  // namespace
}  // namespace loader::win32
