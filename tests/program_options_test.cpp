#include <gtest/gtest.h>

#include <regex>

#include "program_options.hpp"
#include "where_to_play.hpp"

namespace loader::programs {
namespace {

using window::presenter_kind;
using window::window_size;

// The fields a full build's command line sets, in table order.
struct expected_options {
    bool fullscreen = false;
    std::optional<std::int64_t> seed;
    std::optional<window_size> size;
    presenter_kind presenter = presenter_kind::automatic;
};

TEST(ProgramOptions, GoodCommandLines) {
    struct good_case {
        std::vector<std::string> args;
        program_command command;
        expected_options expected;
    };
    const expected_options defaults{};
    const good_case cases[] = {
        {{}, program_command::run, defaults},
        {{"--fullscreen"}, program_command::run, {true, std::nullopt, std::nullopt}},
        {{"--seed", "7"}, program_command::run, {false, 7, std::nullopt}},
        {{"--seed=0"}, program_command::run, {false, 0, std::nullopt}},
        {{"--seed", "4294967295"}, program_command::run, {false, 4294967295, std::nullopt}},
        {{"--seed", "007"}, program_command::run, {false, 7, std::nullopt}},
        {{"--window", "640x480"}, program_command::run, {false, std::nullopt, window_size{640, 480}}},
        {{"--window=320x240"}, program_command::run, {false, std::nullopt, window_size{320, 240}}},
        {{"--window", "16384x16384"}, program_command::run, {false, std::nullopt, window_size{16384, 16384}}},
        {{"--window", "1920x400"}, program_command::run, {false, std::nullopt, window_size{1920, 400}}},
        {{"--window", "800x600", "--fullscreen", "--seed", "1"}, program_command::run, {true, 1, window_size{800, 600}}},
        {{"--seed", "1", "--seed", "2"}, program_command::run, {false, 2, std::nullopt}},  // the last one counts
        {{"--presenter", "surface"}, program_command::run, {false, std::nullopt, std::nullopt, presenter_kind::surface}},
        {{"--presenter=gpu"}, program_command::run, {false, std::nullopt, std::nullopt, presenter_kind::gpu}},
        {{"--help"}, program_command::help, defaults},
        {{"--version"}, program_command::version, defaults},
        // Answered at once: what follows is not looked at.
        {{"--fullscreen", "--help", "--bogus"}, program_command::help, defaults},
        {{"--version", "extra"}, program_command::version, defaults},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_program_arguments parsed = parse_program_arguments(c.args);
        EXPECT_EQ(parsed.command, c.command) << parsed.error;
        EXPECT_TRUE(parsed.error.empty());
        if (c.command != program_command::run) continue;
        EXPECT_EQ(parsed.options.window.fullscreen, c.expected.fullscreen);
        EXPECT_EQ(parsed.options.seed, c.expected.seed);
        EXPECT_EQ(parsed.options.window.size, c.expected.size);
        EXPECT_EQ(parsed.options.window.presenter, c.expected.presenter);
    }
}

TEST(ProgramOptions, TerminalTakesAnOptionalMode) {
    using terminal::terminal_mode;
    using terminal::terminal_request;
    struct terminal_case {
        std::vector<std::string> args;
        std::optional<terminal_request> expected;
    };
    const terminal_case cases[] = {
        {{}, std::nullopt},
        {{"--terminal"}, terminal_request{true, std::nullopt}},
        {{"--terminal=auto"}, terminal_request{true, std::nullopt}},
        {{"--terminal=blocks"}, terminal_request{true, terminal_mode::blocks}},
        {{"--terminal=sixel", "--seed", "3"}, terminal_request{true, terminal_mode::sixel}},
        {{"--terminal=kitty"}, terminal_request{true, terminal_mode::kitty}},
        {{"--terminal=kitty", "--terminal"}, terminal_request{true, std::nullopt}},  // the last one counts
    };
    for (const terminal_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_program_arguments parsed = parse_program_arguments(c.args);
        ASSERT_EQ(parsed.command, program_command::run) << parsed.error;
        EXPECT_EQ(parsed.options.terminal, c.expected);
    }
    // The mode only ever follows "=": a word after --terminal is no mode of it.
    EXPECT_EQ(parse_program_arguments({"--terminal", "sixel"}).error, "unexpected argument \"sixel\"");
}

// The terminal's colours said outright; a bad depth is one line.
TEST(ProgramOptions, ColoursNameADepth) {
    using terminal::colour_depth;
    const struct {
        std::vector<std::string> args;
        std::optional<colour_depth> depth;
        std::string error;
    } cases[] = {
        {{}, std::nullopt, ""},
        {{"--colours", "24bit"}, colour_depth::truecolor, ""},
        {{"--colours=256"}, colour_depth::colours_256, ""},
        {{"--colours", "16", "--terminal"}, colour_depth::colours_16, ""},
        {{"--colours", "256", "--colours", "24bit"}, colour_depth::truecolor, ""},  // the last one counts
        {{"--colours"}, std::nullopt, "--colours needs a value"},
        {{"--colours", "truecolor"}, std::nullopt, "--colours: \"truecolor\" is not 24bit, 256 or 16"},
        {{"--colours=8"}, std::nullopt, "--colours: \"8\" is not 24bit, 256 or 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_program_arguments parsed = parse_program_arguments(c.args);
        EXPECT_EQ(parsed.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(parsed.options.colours, c.depth);
        }
    }
}

#if LOADER_HAVE_DOOR
// --door with a drop file after = or as the next argument, as a board's command line writes it.
TEST(ProgramOptions, DoorTakesADropFileLineSpeedAndRows) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> drop_file;  // "" for --door without one
        std::optional<std::int64_t> bps;
        std::optional<int> rows;
        std::string error;
    } cases[] = {
        {{"--door"}, "", std::nullopt, std::nullopt, ""},
        {{"--door=/bbs/node1/door32.sys"}, "/bbs/node1/door32.sys", std::nullopt, std::nullopt, ""},
        {{"--door", "DOOR32.SYS", "--rows", "24"}, "DOOR32.SYS", std::nullopt, 24, ""},
        {{"--rows=25", "--door", "--door-bps", "2400"}, "", 2400, 25, ""},
        {{"--door", "--door-bps", "0"}, "", 0, std::nullopt, ""},
        {{"--door", "a", "b"}, std::nullopt, std::nullopt, std::nullopt, "unexpected argument \"b\""},
        {{"DOOR32.SYS", "--door"}, std::nullopt, std::nullopt, std::nullopt, "unexpected argument \"DOOR32.SYS\""},
        {{"--door", "--rows", "23"}, std::nullopt, std::nullopt, std::nullopt, "--rows: \"23\" is not 24 or 25"},
        {{"--door", "--door-bps", "-1"}, std::nullopt, std::nullopt, std::nullopt,
         "--door-bps: \"-1\" is not a whole number from 0 to 100000000"},
        {{"--rows", "24"}, std::nullopt, std::nullopt, std::nullopt, "--rows is for --door"},
        {{"--door-bps", "9600"}, std::nullopt, std::nullopt, std::nullopt, "--door-bps is for --door"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_program_arguments parsed = parse_program_arguments(c.args);
        EXPECT_EQ(parsed.error, c.error);
        if (!c.error.empty()) continue;
        ASSERT_TRUE(parsed.options.door);
        EXPECT_EQ(parsed.options.door->drop_file_path.value_or(""), *c.drop_file);
        EXPECT_EQ(parsed.options.door_bps, c.bps);
        EXPECT_EQ(parsed.options.rows, c.rows);
    }
    EXPECT_FALSE(parse_program_arguments({}).options.door);
}
#endif

TEST(ProgramOptions, BadCommandLinesGetOneLineNamingTheArgument) {
    struct bad_case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string seed_range = " is not a whole number from 0 to 4294967295";
    const std::string size_range = " is not WIDTHxHEIGHT from 320x240 to 16384x16384";
    const bad_case cases[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--frobnicate=3"}, "unknown option \"--frobnicate\""},
        {{"-f"}, "unknown option \"-f\""},
        {{"--"}, "unknown option \"--\""},
        {{"--Fullscreen"}, "unknown option \"--Fullscreen\""},
        {{"EFHC"}, "unexpected argument \"EFHC\""},
        {{"-"}, "unexpected argument \"-\""},
        {{""}, "unexpected argument \"\""},
        {{"--fullscreen=yes"}, "--fullscreen takes no value"},
        {{"--help=me"}, "--help takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--seed"}, "--seed needs a value"},
        {{"--seed="}, "--seed: \"\"" + seed_range},
        {{"--seed", "x1"}, "--seed: \"x1\"" + seed_range},
        {{"--seed", "-3"}, "--seed: \"-3\"" + seed_range},
        {{"--seed", "+3"}, "--seed: \"+3\"" + seed_range},
        {{"--seed", "1.5"}, "--seed: \"1.5\"" + seed_range},
        {{"--seed", " 1"}, "--seed: \" 1\"" + seed_range},
        {{"--seed", "4294967296"}, "--seed: \"4294967296\"" + seed_range},
        {{"--seed", "99999999999999999999"}, "--seed: \"99999999999999999999\"" + seed_range},
        {{"--window"}, "--window needs a value"},
        {{"--terminal="}, "--terminal needs a value after ="},
        {{"--terminal=ascii"}, "--terminal: \"ascii\" is not blocks, sixel, kitty or auto"},
        {{"--terminal=Blocks"}, "--terminal: \"Blocks\" is not blocks, sixel, kitty or auto"},
        {{"--window", "640"}, "--window: \"640\"" + size_range},
        {{"--window", "640x"}, "--window: \"640x\"" + size_range},
        {{"--window", "x480"}, "--window: \"x480\"" + size_range},
        {{"--window", "640X480"}, "--window: \"640X480\"" + size_range},
        {{"--window", "640*480"}, "--window: \"640*480\"" + size_range},
        {{"--window", "640x480x2"}, "--window: \"640x480x2\"" + size_range},
        {{"--window", "-640x480"}, "--window: \"-640x480\"" + size_range},
        {{"--window", "319x240"}, "--window: \"319x240\"" + size_range},
        {{"--window", "320x239"}, "--window: \"320x239\"" + size_range},
        {{"--window", "16385x480"}, "--window: \"16385x480\"" + size_range},
        {{"--window", "0x0"}, "--window: \"0x0\"" + size_range},
        {{"--presenter"}, "--presenter needs a value"},
        {{"--presenter", "Surface"}, "--presenter: \"Surface\" is not surface or gpu"},
        {{"--presenter="}, "--presenter: \"\" is not surface or gpu"},
        {{"--look"}, "--look needs a value"},
        {{"--look", "CRT"}, "--look: \"CRT\" is not plain or crt"},
        // The first fault is the one named.
        {{"--seed", "x", "--window", "1x1"}, "--seed: \"x\"" + seed_range},
        {{"--bogus", "--help"}, "unknown option \"--bogus\""},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_program_arguments parsed = parse_program_arguments(c.args);
        EXPECT_EQ(parsed.command, program_command::bad_arguments);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

// The option beats the variable (program_main asks the variable only when no option was given).
TEST(ProgramOptions, PresenterFromTheEnvironment) {
    struct environment_case {
        const char* value;
        presenter_kind expected;
        std::string error;
    };
    const environment_case cases[] = {
        {nullptr, presenter_kind::automatic, ""},
        {"", presenter_kind::automatic, ""},
        {"surface", presenter_kind::surface, ""},
        {"gpu", presenter_kind::gpu, ""},
        {"opengl", presenter_kind::automatic, "LOADER_PRESENTER: \"opengl\" is not surface or gpu"},
    };
    for (const environment_case& c : cases) {
        std::string error;
        EXPECT_EQ(presenter_from_environment(c.value, error), c.expected) << (c.value ? c.value : "unset");
        EXPECT_EQ(error, c.error);
    }
}

// --look and LOADER_LOOK, the option first.
TEST(ProgramOptions, LookFromTheOptionAndTheEnvironment) {
    EXPECT_EQ(parse_program_arguments({}).options.window.look, std::nullopt);
    EXPECT_EQ(parse_program_arguments({"--look", "crt"}).options.window.look, screen_look::crt);
    EXPECT_EQ(parse_program_arguments({"--look=plain"}).options.window.look, screen_look::plain);
    struct environment_case {
        const char* value;
        screen_look expected;
        std::string error;
    };
    const environment_case cases[] = {
        {nullptr, screen_look::plain, ""},
        {"", screen_look::plain, ""},
        {"crt", screen_look::crt, ""},
        {"plain", screen_look::plain, ""},
        {"tv", screen_look::plain, "LOADER_LOOK: \"tv\" is not plain or crt"},
    };
    for (const environment_case& c : cases) {
        std::string error;
        EXPECT_EQ(look_from_environment(c.value, error), c.expected) << (c.value ? c.value : "unset");
        EXPECT_EQ(error, c.error);
    }
}

TEST(ProgramOptions, HelpAndVersionText) {
    const std::string help = program_usage_text("EFHC2", "The falling-letter loader.");
    // The usage line wraps before 80 columns.
    EXPECT_EQ(help.rfind("usage: EFHC2 [--fullscreen] [--seed N] [--window WIDTHxHEIGHT]\n"
                         "             [--presenter KIND] [--look LOOK] [--terminal[=MODE]]\n"
#if LOADER_HAVE_DOOR
                         "             [--colours DEPTH] [--door[=DROPFILE]] [--door-bps BPS] [--rows N]\n"
#else
                         "             [--colours DEPTH]\n"
#endif
                         "The falling-letter loader.\n",
                         0),
              0u)
        << help;
    for (const char* option : {"--fullscreen", "--seed N", "--window WIDTHxHEIGHT", "--presenter KIND", "--terminal[=MODE]",
                               "--colours DEPTH", "--help", "--version",
#if LOADER_HAVE_DOOR
                               "--door[=DROPFILE]", "--door-bps BPS", "--rows N"
#endif
                              })
        EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    EXPECT_TRUE(std::regex_match(version_text("EFHC"), std::regex("EFHC [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version_text("EFHC");
}

// The window shows the text screen itself exactly when stdout is no
// terminal (a desktop menu's launch, a file, a pipe); the command line's
// window settings and seed pass through either way.
TEST(WhereToPlay, TextScreenInTheWindowWhenStdoutIsNoTerminal) {
    const parsed_program_arguments parsed = parse_program_arguments({"--fullscreen", "--seed", "9", "--window", "640x480"});
    ASSERT_EQ(parsed.command, program_command::run);
    for (bool stdout_is_terminal : {true, false}) {
        SCOPED_TRACE(stdout_is_terminal ? "stdout a terminal" : "stdout no terminal");
        const window::window_settings settings = window_settings_for(parsed.options, stdout_is_terminal);
        EXPECT_EQ(settings.show_text_screen, !stdout_is_terminal);
        EXPECT_TRUE(settings.fullscreen);
        EXPECT_EQ(settings.seed_cs, 9);
        EXPECT_EQ(settings.size, (window_size{640, 480}));
    }
}

TEST(WhereToPlay, NoDisplayLineSaysWhatIsMissingAndWhatToDo) {
    struct line_case {
        const char* name;
        display_environment environment;
        other_ways offered;
        std::string expected;
    };
    const other_ways everything{true, true};
    const std::string why = "x11 not available; KMSDRM not available";
    const line_case cases[] = {
        {"nothing set", {}, everything,
         "EFHC: no display to open a window on (DISPLAY is not set): run it on a desktop, with --terminal in a "
         "terminal, or record it with loader-capture"},
        {"empty is unset", {"", "", nullptr}, everything,
         "EFHC: no display to open a window on (DISPLAY is not set): run it on a desktop, with --terminal in a "
         "terminal, or record it with loader-capture"},
        {"no terminal in this build", {}, {false, true},
         "EFHC: no display to open a window on (DISPLAY is not set): run it on a desktop or record it with "
         "loader-capture"},
        {"no capture tool either", {}, {false, false},
         "EFHC: no display to open a window on (DISPLAY is not set): run it on a desktop"},
        {"a driver asked for by name and no display: the missing display", {nullptr, nullptr, "x11"}, everything,
         "EFHC: no display to open a window on (DISPLAY is not set): run it on a desktop, with --terminal in a "
         "terminal, or record it with loader-capture"},
        {"DISPLAY names a server that does not answer", {":99", nullptr, nullptr}, everything,
         "EFHC: cannot connect to the display (DISPLAY=:99): is it running, and open to this user? Or run it with "
         "--terminal in a terminal"},
        {"both named, no terminal in this build", {":0", "wayland-0", nullptr}, {false, true},
         "EFHC: cannot connect to the display (DISPLAY=:0, WAYLAND_DISPLAY=wayland-0): is it running, and open to "
         "this user?"},
        {"a driver asked for by name: SDL's reason", {":0", nullptr, "kmsdrm"}, everything,
         "EFHC: cannot open a window with SDL_VIDEODRIVER=kmsdrm: x11 not available; KMSDRM not available"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = no_display_line("EFHC", c.environment, why, c.offered);
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace loader::programs
