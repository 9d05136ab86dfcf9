#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <map>

#include "capture_test_support.hpp"
#include "output_file.hpp"
#include "png_encoder.hpp"
#include "png_frame_directory.hpp"

namespace loader::capture {

using namespace loader::encoders;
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
        {"--gif", "."},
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

// A directory in the way of a frame or of the GIF is refused before the run: the message names
// it and nothing of the run is left.
TEST(Failure, AFailureDuringTheRunRemovesWhatTheRunWrote) {
    scratch_directory dir("midway");
    std::filesystem::create_directories(dir / "frames/frame-000020.png/blocker");
    const tool_run png_run = run_tool({"EFHC", "--keys", "space@1", "--gif", dir / "out.gif", "--png-dir",
                                       dir / "frames"});
    EXPECT_EQ(png_run.exit_status, exit_output_failed);
    EXPECT_NE(png_run.err.find("frame-000020.png"), std::string::npos) << png_run.err;
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"frames", "frames/frame-000020.png", "frames/frame-000020.png/blocker"}));

    // A directory where the GIF would go.
    std::filesystem::create_directories(dir / "taken.gif/blocker");
    const tool_run gif_run = run_tool({"EFHC", "--keys", "space@0.1", "--gif", dir / "taken.gif"});
    EXPECT_EQ(gif_run.exit_status, exit_output_failed);
    EXPECT_NE(gif_run.err.find("taken.gif"), std::string::npos) << gif_run.err;
    for (const std::string& name : dir.entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A failure halfway: writes to a full device fail (one made with mknod here; root only).
bool make_full_device(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
}

std::map<std::string, std::vector<std::uint8_t>> folder_contents(const scratch_directory& dir) {
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const std::string& name : dir.entries())
        contents[name] = std::filesystem::is_regular_file(dir / name) ? testing::file_bytes(dir / name)
                                                                       : std::vector<std::uint8_t>{};
    return contents;
}

std::vector<std::string> frame_names(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t n = 0; n < count; ++n) names.push_back(png_frame_name(static_cast<long long>(n)));
    return names;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FrameDirectory, HoldsExactlyTheLastGoodRunsFramesAndIsKeptByAFailedRun) {
    scratch_directory dir("frame-dir");
    const std::string frames = dir / "frames";
    const auto capture = [&](const std::string& key, const std::string& folder, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"EFHC", "--keys", key, "--png-dir", folder};
        args.insert(args.end(), more.begin(), more.end());
        return run_tool(args);
    };
    ASSERT_EQ(capture("space@0.5", frames).exit_status, exit_ended);
    const std::size_t long_run_frames = names_in(frames).size();
    ::chmod(frames.c_str(), 0750);

    // A shorter run over it: its own frames and nothing of the longer one's; the directory's permissions kept.
    const tool_run shorter = capture("space@0.1", frames);
    ASSERT_EQ(shorter.exit_status, exit_ended) << shorter.err;
    const std::vector<std::string> short_names = names_in(frames);
    EXPECT_LT(short_names.size(), long_run_frames);
    EXPECT_EQ(short_names, frame_names(short_names.size()));
    EXPECT_EQ(std::filesystem::status(frames).permissions(), static_cast<std::filesystem::perms>(0750));
    const auto good = folder_contents(dir);

    // Through a link: the frames go where it points, and the link stays.
    std::filesystem::create_directory_symlink(frames, dir / "link");
    EXPECT_EQ(capture("space@0.1", dir / "link").exit_status, exit_ended);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    std::filesystem::remove(dir / "link");
    EXPECT_EQ(folder_contents(dir), good);

    // A directory that holds anything but frames is not replaced.
    std::filesystem::create_directory(dir / "notes");
    std::ofstream(dir / "notes/keep.txt") << "mine";
    const tool_run foreign = capture("space@0.1", dir / "notes");
    EXPECT_EQ(foreign.exit_status, exit_output_failed);
    EXPECT_NE(foreign.err.find("\"keep.txt\", which is not a frame"), std::string::npos) << foreign.err;
    EXPECT_EQ(names_in(dir / "notes"), std::vector<std::string>{"keep.txt"});
    std::filesystem::remove_all(dir / "notes");

    // A run that fails halfway leaves the earlier frames as they were, and no directory it made.
    if (!make_full_device(dir / "full")) GTEST_SKIP() << "mknod needs root: the failures halfway are not tried";
    const tool_run failed = capture("space@0.5", frames, {"--raw", dir / "full", "--gif", dir / "g.gif"});
    EXPECT_EQ(failed.exit_status, exit_output_failed);
    EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
    std::filesystem::remove(dir / "full");
    EXPECT_EQ(folder_contents(dir), good);
    ASSERT_TRUE(make_full_device(dir / "full"));
    EXPECT_EQ(capture("space@0.5", dir / "new/deeper", {"--raw", dir / "full"}).exit_status, exit_output_failed);
    std::filesystem::remove(dir / "full");
    EXPECT_EQ(folder_contents(dir), good);
}

// libpng's own message for a failed write stays off stderr; ours names the reason.
TEST(FrameDirectory, AFullDiskGivesTheReasonAndNothingElseOnStderr) {
    scratch_directory dir("png-full");
    if (!make_full_device(dir / "full")) GTEST_SKIP() << "mknod needs root";
    std::string error;
    auto full = output_file::open_stream(dir / "full", error);  // every write fails with ENOSPC
    ASSERT_TRUE(full) << error;
    ::setvbuf(full->stream(), nullptr, _IONBF, 0);
    display screen;
    screen.mode = video_mode::graphics;
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    ::testing::internal::CaptureStderr();
    const bool written = write_indexed_png(*full, picture_of(screen), error);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    full->abandon();
    EXPECT_FALSE(written);
    EXPECT_EQ(error, cannot_write_message(dir / "full", ENOSPC));
    EXPECT_EQ(printed, "");
}

// Standard output that takes nothing: the closing text and --help report it.
TEST(Failure, AClosingTextOrHelpThatCannotBeWrittenExits1) {
    struct refusing_buffer : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
    };
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"EFHC", "--keys", "space@0.1"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        refusing_buffer buffer;
        std::ostream out(&buffer);
        std::ostringstream err;
        EXPECT_EQ(capture_main(args, out, err), exit_output_failed);
        const std::string printed = err.str();
        EXPECT_EQ(printed.rfind("loader-capture: cannot write to standard output: ", 0), 0u) << printed;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}

// --until is a point in virtual time. This run ends at 2.651 s; at a low rate no frame falls due
// between 2.5 s and its end, at a high one many do: the same answer either way.
TEST(Failure, WhetherUntilStoppedTheRunDoesNotDependOnTheRate) {
    for (const char* rate : {"1", "2.5", "10", "70.086", "1000"})
        for (const auto& [until, status] : {std::pair{"2.5", exit_stopped_by_until}, std::pair{"2.65", exit_stopped_by_until},
                                            std::pair{"2.66", exit_ended}, std::pair{"30", exit_ended}}) {
            SCOPED_TRACE(std::string("--rate ") + rate + " --until " + until);
            const tool_run run = run_tool({"EFHC", "--keys", "space@1.8", "--rate", rate, "--until", until});
            EXPECT_EQ(run.exit_status, status) << run.err;
            EXPECT_EQ(run.out.empty(), status == exit_stopped_by_until);
        }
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
