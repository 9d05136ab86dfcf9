#include <gtest/gtest.h>

#include <functional>
#include <algorithm>

#include "capture_options.hpp"
#include "capture_output.hpp"
#include "capture_test_support.hpp"
#include "keyboard.hpp"
#include "program_list.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

constexpr std::int64_t second_ns = 1'000'000'000;

TEST(Arguments, GoodCommandLines) {
    struct good_case {
        std::vector<std::string> args;
        std::function<void(const capture_options&)> check;
    };
    const good_case cases[] = {
        {{"EFHC"},
         [](const capture_options& o) {
             EXPECT_EQ(o.program, program_named("EFHC"));
             EXPECT_EQ(o.seed, 1);
             ASSERT_EQ(o.keys.size(), 1u);
             EXPECT_EQ(o.keys[0].at_ns, 60 * second_ns);
             EXPECT_EQ(o.keys[0].pressed, space_key);
             EXPECT_EQ(o.until_ns, 600 * second_ns);
             EXPECT_EQ(o.rate_hz, vga_frame_rate_hz);
             EXPECT_EQ(o.scale, 2);
             EXPECT_TRUE(o.gif_path.empty() && o.png_dir.empty() && o.raw_path.empty() && o.hash_log_path.empty());
         }},
        {{"EFHC2", "--seed", "7"},
         [](const capture_options& o) {
             EXPECT_EQ(o.program, program_named("EFHC2"));
             EXPECT_EQ(o.seed, 7);
         }},
        {{"--seed=4294967295", "EFHC"}, [](const capture_options& o) { EXPECT_EQ(o.seed, 4294967295); }},
        {{"EFHC", "--ans", "a.ans"},
         [](const capture_options& o) {
             EXPECT_EQ(o.ans_path, "a.ans");
             EXPECT_EQ(o.ans_bps, 38400);
             EXPECT_EQ(o.ans_rows, 25);
             EXPECT_FALSE(o.ans_ice);
         }},
        {{"EFHC", "--ans", "-", "--ans-bps", "0", "--rows", "24", "--ans-ice"},
         [](const capture_options& o) {
             EXPECT_EQ(o.ans_bps, 0);
             EXPECT_EQ(o.ans_rows, 24);
             EXPECT_TRUE(o.ans_ice);
         }},
        {{"EFHC", "--keys", ""}, [](const capture_options& o) { EXPECT_TRUE(o.keys.empty()); }},
        {{"EFHC", "--keys", "shift@3.7,ctrl-break@4,f12@.5,q@0,enter@10.000000001"},
         [](const capture_options& o) {
             ASSERT_EQ(o.keys.size(), 5u);
             EXPECT_EQ(o.keys[0].at_ns, 3'700'000'000);
             EXPECT_EQ(o.keys[0].pressed, modifier_key());
             EXPECT_EQ(o.keys[1].pressed, ctrl_break_key());
             EXPECT_EQ(o.keys[2].at_ns, 500'000'000);
             EXPECT_EQ(o.keys[2].pressed, function_key(12));
             EXPECT_EQ(o.keys[3].at_ns, 0);
             EXPECT_EQ(o.keys[4].at_ns, 10 * second_ns + 1);
         }},
        {{"EFHC", "--keys", "F1@1,SPACE@2,Ctrl-Break@3,A@4,a@5,Esc@6.000000000000"},
         [](const capture_options& o) {
             // Names are case-blind; a single letter keeps its case, as its keystroke does.
             ASSERT_EQ(o.keys.size(), 6u);
             EXPECT_EQ(o.keys[0].pressed, function_key(1));
             EXPECT_EQ(o.keys[1].pressed, space_key);
             EXPECT_EQ(o.keys[2].pressed, ctrl_break_key());
             EXPECT_EQ(o.keys[3].pressed, character_key('A'));
             EXPECT_EQ(o.keys[4].pressed, character_key('a'));
             EXPECT_EQ(o.keys[5].pressed, escape_key);
             EXPECT_EQ(o.keys[5].at_ns, 6 * second_ns);
         }},
        {{"EFHC", "--until", "2.25"}, [](const capture_options& o) { EXPECT_EQ(o.until_ns, 2'250'000'000); }},
        {{"EFHC", "--until", "0.000000001"}, [](const capture_options& o) { EXPECT_EQ(o.until_ns, 1); }},
        {{"EFHC"}, [](const capture_options& o) { EXPECT_FALSE(o.quiet); }},
        {{"EFHC", "--quiet", "--raw", "-"},
         [](const capture_options& o) {
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.raw_path, "-");
         }},
        {{"EFHC", "--rate", "70.086"}, [](const capture_options& o) { EXPECT_EQ(o.rate_hz, 70.086); }},
        {{"EFHC", "--rate", "1000"}, [](const capture_options& o) { EXPECT_EQ(o.rate_hz, 1000.0); }},
        {{"EFHC", "--scale", "8", "--gif", "a.gif"},
         [](const capture_options& o) {
             EXPECT_EQ(o.scale, 8);
             EXPECT_EQ(o.gif_path, "a.gif");
         }},
        {{"EFHC", "--png-dir", "frames", "--raw", "r.bin", "--hash-log", "h.txt", "--png", "last.png"},
         [](const capture_options& o) {
             EXPECT_EQ(o.png_dir, "frames");
             EXPECT_EQ(o.png_path, "last.png");
             EXPECT_EQ(o.raw_path, "r.bin");
             EXPECT_EQ(o.hash_log_path, "h.txt");
         }},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_arguments parsed = parse_capture_arguments(c.args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        c.check(*parsed.options);
    }
}

TEST(Arguments, BadCommandLinesNameTheArgumentAndExitWith2) {
    struct bad_case {
        std::vector<std::string> args;
        std::string error_names;  // the error line holds this
    };
    const bad_case cases[] = {
        {{}, "no program"},
        {{"EFHC3"}, "\"EFHC3\""},
        {{"efhc"}, "\"efhc\""},
        {{"EFHC", "EFHC2"}, "\"EFHC2\""},
        {{"EFHC", "--frobnicate"}, "--frobnicate"},
        {{"EFHC", "--seed"}, "--seed needs a value"},
        {{"EFHC", "--seed", "x1"}, "--seed: \"x1\""},
        {{"EFHC", "--seed", "-3"}, "--seed: \"-3\""},
        {{"EFHC", "--seed", "4294967296"}, "--seed"},
        {{"EFHC", "--keys", "foo@3"}, "--keys: bad key name \"foo\""},
        {{"EFHC", "--keys", "Spacebar@3"}, "--keys: bad key name \"Spacebar\""},
        {{"EFHC", "--keys", "space"}, "--keys: \"space\" has no @SECONDS"},
        {{"EFHC", "--keys", "space@soon"}, "--keys: bad time in \"space@soon\""},
        {{"EFHC", "--keys", "space@-1"}, "must not be negative"},
        {{"EFHC", "--keys", "space@1,,q@2"}, "--keys: an empty event"},
        {{"EFHC", "--keys", "space@1e3"}, "--keys: bad time"},
        {{"EFHC", "--until", "-5"}, "--until: \"-5\": times must not be negative"},
        {{"EFHC", "--until", "0"}, "--until: must be more than 0"},
        {{"EFHC", "--until", "0.0000000001"}, "--until: \"0.0000000001\" has digits below a nanosecond"},
        {{"EFHC", "--keys", "space@1.0000000005"}, "has digits below a nanosecond"},
        {{"EFHC", "--keys", std::string(100'000, 'k') + "@1"}, "bad key name \"kkkk"},
        {{"EFHC", "--keys", "\x1b[31m@1"}, "bad key name \"\\x1b[31m\""},
        {{"EFHC", "--keys", std::string(300, '\x01') + "@1"}, "bad key name \"\\x01\\x01"},  // cut as shown
        {{"EFHC", std::string(5'000, 'E')}, "(cut, 5000 characters)"},
        {{"EFHC", "--quiet=yes"}, "--quiet takes no value"},
        {{"EFHC", "--until", "1.2.3"}, "--until: \"1.2.3\""},
        {{"EFHC", "--until", "nan"}, "--until: \"nan\""},
        {{"EFHC", "--rate", "0.5"}, "--rate: \"0.5\""},
        {{"EFHC", "--rate", "1001"}, "--rate: \"1001\""},
        {{"EFHC", "--rate", "inf"}, "--rate: \"inf\""},
        {{"EFHC", "--scale", "0"}, "--scale: \"0\""},
        {{"EFHC", "--scale", "9"}, "--scale: \"9\""},
        {{"EFHC", "--scale", "2.5"}, "--scale: \"2.5\""},
        {{"EFHC", "--look", "tv", "--video", "v.mp4"}, "--look: \"tv\" is not plain or crt"},
        {{"EFHC", "--look", "crt", "--gif", "a.gif"}, "--look crt: only a video (--video) has a look"},
        {{"EFHC", "--look", "crt", "--video", "v.mp4", "--video-size", "1332x998"}, "the video is 998 pixels tall"},
        {{"EFHC", "--ans-bps", "299", "--ans", "a.ans"}, "--ans-bps: \"299\""},
        {{"EFHC", "--ans-bps", "fast", "--ans", "a.ans"}, "--ans-bps: \"fast\""},
        {{"EFHC", "--rows", "50", "--ans", "a.ans"}, "--rows: \"50\" is not 24 or 25"},
        {{"EFHC", "--rows", "24", "--gif", "a.gif"}, "the ANSImation's (--ans FILE)"},
        {{"EFHC", "--ans-ice"}, "the ANSImation's (--ans FILE)"},
        {{"EFHC", "--gif"}, "--gif needs a value"},
        {{"EFHC", "--gif", ""}, "--gif: needs a file"},
        {{"EFHC", "--help=yes"}, "--help takes no value"},
        {{"EFHC", "--version=2"}, "--version takes no value"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const parsed_arguments parsed = parse_capture_arguments(c.args);
        EXPECT_FALSE(parsed.options);
        EXPECT_NE(parsed.error.find(c.error_names), std::string::npos) << parsed.error;
        const testing::tool_run run = testing::run_tool(c.args);
        EXPECT_EQ(run.exit_status, exit_bad_arguments);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Short and plain, whatever was typed: an argument is cut and its control bytes spelled out.
        EXPECT_LT(run.err.size(), 200u) << run.err;
        EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(), [](char ch) { return ch == '\x1b'; }), 0);
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(Arguments, HelpAndVersionPrintToStdoutAndExitWith0) {
    const testing::tool_run help = testing::run_tool({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("usage: loader-capture EFHC|EFHC2"), std::string::npos);
    const testing::tool_run version = testing::run_tool({"EFHC", "--version"});
    EXPECT_EQ(version.exit_status, 0);
    // "loader-capture N.N.N\n"
    const std::string prefix = "loader-capture ";
    ASSERT_EQ(version.out.rfind(prefix, 0), 0u) << version.out;
    const std::string number = version.out.substr(prefix.size());
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << version.out;
    EXPECT_TRUE(number.size() >= 6 && number.back() == '\n' && number[0] != '.' && number[number.size() - 2] != '.' &&
                std::all_of(number.begin(), number.end() - 1, [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
                number.find("..") == std::string::npos)
        << version.out;
    EXPECT_TRUE(help.err.empty() && version.err.empty());
}

// Each row of the output table is an option that sets its own path, a word of the usage and a
// line of the help; no line of the help is wider than the 101 columns it always fitted.
TEST(Arguments, EveryOutputFormatIsAnOptionOfTheUsageAndTheHelp) {
    const std::string help = usage_text();
    for (const output_format& format : output_formats()) {
        const std::string option(format.text.name), value(format.text.value_name);
        SCOPED_TRACE(option);
        const parsed_arguments parsed = parse_capture_arguments({"EFHC", option, "out.mkv"});
        ASSERT_TRUE(parsed.options) << parsed.error;
        for (const output_format& other : output_formats())
            EXPECT_EQ((*parsed.options).*other.path, &other == &format ? "out.mkv" : "") << other.text.name;
        EXPECT_NE(help.find("[" + option + " " + value + "]"), std::string::npos);
        EXPECT_NE(help.find("\n  " + option + " " + value + " "), std::string::npos);
    }
    std::size_t line_start = 0;
    for (std::size_t end; (end = help.find('\n', line_start)) != std::string::npos; line_start = end + 1)
        EXPECT_LE(end - line_start, 101u) << help.substr(line_start, end - line_start);
}

}  // namespace
}  // namespace loader::capture
