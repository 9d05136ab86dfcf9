#include <gtest/gtest.h>

#include <fstream>

#include "capture_test_support.hpp"

namespace loader::capture {
namespace {

using testing::run_tool;
using testing::tool_run;
using testing::scratch_directory;

// Tests may run as root, where permission bits stop nothing: a path under a
// regular file cannot be created by anyone.
TEST(Failure, AnOutputThatCannotBeWrittenExits1AndLeavesNothingBehind) {
    struct failure_case {
        const char* option;
        const char* path;  // inside the scratch directory
    };
    const failure_case cases[] = {
        {"--gif", "plain-file/out.gif"},
        {"--raw", "plain-file/out.raw"},
        {"--hash-log", "plain-file/out.log"},
        {"--png-dir", "plain-file/frames"},
        {"--png-dir", "plain-file"},  // a file where the directory should be
        {"--png", "plain-file/last.png"},
        {"--gif", "no-such-dir/out.gif"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        scratch_directory dir("failure");
        std::ofstream(dir / "plain-file") << "not a directory";
        // The other outputs could be written; they must go too.
        const tool_run run = run_tool({"EFHC", "--keys", "space@0.1", "--hash-log", dir / "fine.log", "--raw",
                                       dir / "fine.raw", c.option, dir / c.path});
        EXPECT_EQ(run.exit_status, exit_output_failed);
        EXPECT_NE(run.err.find(dir / c.path), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"plain-file"});
    }
}

// A failure halfway: the rename of a later frame meets a directory in its way.
TEST(Failure, AFailureDuringTheRunRemovesWhatTheRunWrote) {
    scratch_directory dir("midway");
    std::filesystem::create_directories(dir / "frames/frame-000020.png/blocker");
    const tool_run png_run = run_tool({"EFHC", "--keys", "space@1", "--gif", dir / "out.gif", "--png-dir",
                                       dir / "frames"});
    EXPECT_EQ(png_run.exit_status, exit_output_failed);
    EXPECT_NE(png_run.err.find("frame-000020.png"), std::string::npos) << png_run.err;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"frames", "frames/frame-000020.png", "frames/frame-000020.png/blocker"}));

    // The GIF's final rename onto a directory fails: nothing of it is left.
    std::filesystem::create_directories(dir / "taken.gif/blocker");
    const tool_run gif_run = run_tool({"EFHC", "--keys", "space@0.1", "--gif", dir / "taken.gif"});
    EXPECT_EQ(gif_run.exit_status, exit_output_failed);
    EXPECT_NE(gif_run.err.find("taken.gif"), std::string::npos) << gif_run.err;
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(Failure, StoppedByUntilExits3WithCompleteOutputsAndNoText) {
    scratch_directory dir("until");
    const tool_run run = run_tool({"EFHC", "--until", "0.5", "--hash-log", dir / "h.log", "--gif", dir / "u.gif"});
    EXPECT_EQ(run.exit_status, exit_stopped_by_until);
    EXPECT_TRUE(run.out.empty());
    const auto log = testing::file_bytes(dir / "h.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 36);  // frames at 0 .. 0.4994 s at 70.086 Hz
    const testing::decoded_gif gif = testing::decode_gif(dir / "u.gif", false);
    int played_cs = 0;
    for (int delay : gif.delays_cs) played_cs += delay;
    EXPECT_EQ(played_cs, 50);
}

}  // namespace
}  // namespace loader::capture
