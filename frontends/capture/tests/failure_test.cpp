#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <fstream>
#include <functional>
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

std::string file_text(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing::file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// What someone puts into the frame directory while a run writes the next one's frames: kept in
// it beside the new frames, or, where it cannot be (a name the new run also wrote), the run fails
// in one line and the directory is left as it was then.
TEST(FrameDirectory, WhatIsPutInDuringARunIsKeptOrTheRunFailsLeavingItAsItWas) {
    struct added_case {
        const char* what;
        std::function<void(const std::string& frames)> add;
        bool committed;
        std::vector<std::string> kept;  // besides the new run's frames, when committed
    };
    const added_case cases[] = {
        {"a file", [](const std::string& f) { std::ofstream(f + "/notes.txt") << "mine"; }, true, {"notes.txt"}},
        {"a folder with a file in it",
         [](const std::string& f) {
             std::filesystem::create_directory(f + "/sub");
             std::ofstream(f + "/sub/more.txt") << "mine";
         },
         true, {"sub", "sub/more.txt"}},
        {"a frame the new run has not", [](const std::string& f) { std::ofstream(f + "/frame-000050.png") << "mine"; },
         true, {"frame-000050.png"}},
        {"an earlier frame written afresh under its name, which the new run also has",
         [](const std::string& f) {
             std::filesystem::remove(f + "/frame-000001.png");
             std::ofstream(f + "/frame-000001.png") << "mine";
         },
         false, {}},
    };
    display screen;
    screen.mode = video_mode::graphics;
    const picture frame = picture_of(screen);
    for (const added_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory dir("frame-dir-added");
        const std::string frames = dir / "frames";
        std::filesystem::create_directory(frames);
        for (const std::string& name : frame_names(4)) std::ofstream(frames + "/" + name) << "earlier";
        std::string error;
        png_frame_directory next;
        ASSERT_TRUE(next.open(frames, frames, true, error)) << error;
        for (long long n = 0; n < 3; ++n) ASSERT_TRUE(next.write_frame(n, frame, error)) << error;
        c.add(frames);
        auto as_it_was = folder_contents(dir);  // less the run's own frames, beside it
        std::erase_if(as_it_was, [](const auto& entry) { return entry.first.find(".tmp.") != std::string::npos; });
        EXPECT_EQ(next.commit(error), c.committed) << error;
        if (!c.committed) {
            EXPECT_NE(error.find("\"frame-000001.png\""), std::string::npos) << error;
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 0) << error;
            EXPECT_EQ(folder_contents(dir), as_it_was);
            continue;
        }
        std::vector<std::string> expected{"frames"};
        for (const std::string& name : frame_names(3)) expected.push_back("frames/" + name);
        for (const std::string& name : c.kept) expected.push_back("frames/" + name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected);
        for (const std::string& name : c.kept) {
            if (!std::filesystem::is_regular_file(frames + "/" + name)) continue;
            EXPECT_EQ(file_text(frames + "/" + name), "mine");
        }
    }
}

// A replaced output keeps the earlier one's permissions and owner (root runs the tests, so it can
// give it any owner); a file with other names (hard links) is replaced, not written through: the
// other names keep what they held.
TEST(Failure, AReplacedOutputKeepsItsModeAndOwnerAndItsOtherNamesTheirContent) {
    constexpr uid_t someone = 4321;
    constexpr gid_t their_group = 4322;
    struct replaced_case {
        const char* option;
        const char* name;
        bool folder;
    };
    std::vector<replaced_case> cases = {
        {"--gif", "out.gif", false},      {"--png", "out.png", false},   {"--raw", "out.raw", false},
        {"--hash-log", "out.log", false}, {"--png-dir", "frames", true},
    };
#ifdef LOADER_VIDEO_MODULE
    cases.push_back({"--video", "out.mkv", false});
#endif
    for (const replaced_case& c : cases) {
        SCOPED_TRACE(c.option);
        scratch_directory dir("replaced-mode");
        const std::string target = dir / c.name;
        if (c.folder) {
            std::filesystem::create_directory(target);
            std::ofstream(target + "/frame-000000.png") << "earlier";
        } else {
            std::ofstream(target) << "earlier";
            ASSERT_EQ(::link(target.c_str(), (dir / "other-name").c_str()), 0);
        }
        ASSERT_EQ(::chmod(target.c_str(), c.folder ? 0710 : 0600), 0);
        const bool as_root = ::chown(target.c_str(), someone, their_group) == 0;
        const tool_run run = run_tool({"EFHC", "--until", "0.05", c.option, target});
        ASSERT_EQ(run.exit_status, exit_stopped_by_until) << run.err;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.folder ? 0710u : 0600u);
        if (as_root) {
            EXPECT_EQ(st.st_uid, someone);
            EXPECT_EQ(st.st_gid, their_group);
        }
        if (c.folder) continue;
        EXPECT_NE(file_text(target), "earlier");
        EXPECT_EQ(file_text(dir / "other-name"), "earlier");
        EXPECT_EQ(st.st_nlink, 1u);
    }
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
