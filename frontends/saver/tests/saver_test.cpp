// The saver's command line as XScreenSaver, xsecurelock and a user give it.
#include <gtest/gtest.h>

#include "program_list.hpp"
#include "saver_options.hpp"

namespace loader::saver {
namespace {

using args = std::vector<std::string>;

struct options_case {
    const char* what;
    args given;
    const char* variable;  // XSCREENSAVER_WINDOW, or null
    saver_target target;
    std::uint32_t window_id;
    bool show_fps;
    int cycle_minutes;
    args rest;
};

TEST(SaverOptions, TakeWhatXScreenSaverPasses) {
    const options_case cases[] = {
        {"the daemon", {"--root"}, "0x1a00003", saver_target::window_id, 0x1a00003, false, 20, {}},
        {"the root alone", {"-root"}, nullptr, saver_target::root, 0, false, 20, {}},
        {"the preview", {"--root", "--window-id", "0x2c00007"}, nullptr, saver_target::window_id, 0x2c00007, false, 20, {}},
        {"window-id before root", {"-window-id", "0x2c00007", "-root"}, nullptr, saver_target::window_id, 0x2c00007, false, 20, {}},
        {"window-id=", {"--window-id=46137351"}, nullptr, saver_target::window_id, 46137351, false, 20, {}},
        {"window-id wins over the variable", {"--window-id", "7"}, "0x99", saver_target::window_id, 7, false, 20, {}},
        {"xsecurelock's decimal", {}, "27262979", saver_target::window_id, 27262979, false, 20, {}},
        {"an empty variable", {"--root"}, "", saver_target::root, 0, false, 20, {}},
        {"a window of our own", {"-window"}, nullptr, saver_target::own_window, 0, false, 20, {}},
        {"-window before an option", {"-window", "--fps"}, nullptr, saver_target::own_window, 0, true, 20, {}},
        {"fps and cycle", {"-fps", "-cycle", "5", "--root"}, nullptr, saver_target::root, 0, true, 5, {}},
        {"--cycle=", {"--cycle=90", "--root"}, nullptr, saver_target::root, 0, false, 90, {}},
        {"the programs' options stay", {"--seed", "7", "--root", "--window", "800x600", "--window=640x480"}, nullptr,
         saver_target::root, 0, false, 20, {"--seed", "7", "--window", "800x600", "--window=640x480"}},
    };
    for (const options_case& c : cases) {
        const saver_request request = take_saver_arguments(c.given, c.variable);
        EXPECT_TRUE(request.wanted) << c.what;
        EXPECT_EQ(request.error, "") << c.what;
        EXPECT_EQ(request.settings.target, c.target) << c.what;
        if (c.target == saver_target::window_id) {
            EXPECT_EQ(request.settings.window_id, c.window_id) << c.what;
        }
        EXPECT_EQ(request.settings.show_fps, c.show_fps) << c.what;
        EXPECT_EQ(request.settings.cycle_minutes, c.cycle_minutes) << c.what;
        EXPECT_EQ(request.rest, c.rest) << c.what;
    }
}

TEST(SaverOptions, NoneGivenIsNoSaver) {
    for (const args& given : {args{}, args{"--seed", "3"}, args{"--window", "800x600"}, args{"--help"},
                              args{"--window"}}) {  // the programs' option, missing its size
        const saver_request request = take_saver_arguments(given, nullptr);
        EXPECT_FALSE(request.wanted) << given.size();
        EXPECT_EQ(request.rest, given);
    }
}

// Only a saver by XSCREENSAVER_WINDOW left in the environment: an explicit --terminal wins then.
TEST(SaverOptions, WantedByTheVariableAloneIsSaid) {
    const struct {
        args given;
        bool by_variable_alone;
    } cases[] = {{{}, true}, {{"--terminal"}, true}, {{"--root"}, false}, {{"-fps"}, false}};
    for (const auto& c : cases) {
        const saver_request request = take_saver_arguments(c.given, "0x99");
        EXPECT_TRUE(request.wanted);
        EXPECT_EQ(request.by_variable_alone, c.by_variable_alone) << ::testing::PrintToString(c.given);
    }
}

TEST(SaverOptions, BadValuesGiveOneLine) {
    const struct {
        args given;
        const char* variable;
        const char* error;
    } cases[] = {
        {{"--window-id"}, nullptr, "--window-id needs a window id"},
        {{"--window-id", "0x"}, nullptr, "--window-id: \"0x\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "0"}, nullptr, "--window-id: \"0\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "-5"}, nullptr, "--window-id: \"-5\" is not a window id (0x1a00003 or 27262979)"},
        {{"--window-id", "0x100000000"}, nullptr, "--window-id: \"0x100000000\" is not a window id (0x1a00003 or 27262979)"},
        {{"-cycle"}, nullptr, "-cycle needs a number of minutes"},
        {{"--cycle", "0"}, nullptr, "--cycle: \"0\" is not a whole number of minutes from 1 to 1440"},
        {{"--cycle", "2.5"}, nullptr, "--cycle: \"2.5\" is not a whole number of minutes from 1 to 1440"},
        {{"--root"}, "window", "XSCREENSAVER_WINDOW: \"window\" is not a window id"},
    };
    for (const auto& c : cases) {
        const saver_request request = take_saver_arguments(c.given, c.variable);
        EXPECT_TRUE(request.wanted) << c.error;
        EXPECT_EQ(request.error, c.error);
    }
}

}  // namespace
}  // namespace loader::saver
