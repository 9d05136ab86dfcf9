// The real binary in a child process: where its outputs can point, what a
// closed or full standard output does, and a run stopped by a signal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "capture_test_support.hpp"
#include "child_process.hpp"
#include "video_writer.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

using testing::child_result;
using testing::child_setup;
using testing::child_stdout;
using testing::scratch_directory;

const std::string closing_text_start = "Ember Forge Hidden Cairn Loader";

// A device node of our own: never the system's, which a faulty run could replace.
bool make_device(const std::string& path, unsigned major_number, unsigned minor_number) {
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(major_number, minor_number)) == 0;
}
bool make_null_device(const std::string& path) { return make_device(path, 1, 3); }
bool make_full_device(const std::string& path) { return make_device(path, 1, 7); }

bool is_device(const std::string& path, unsigned minor_number) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && minor(st.st_rdev) == minor_number;
}

std::string file_text(const std::string& path) {
    const auto bytes = testing::file_bytes(path);
    return {bytes.begin(), bytes.end()};
}

const std::vector<std::string> short_run = {"EFHC", "--keys", "space@0.1"};

std::vector<std::string> short_run_with(std::vector<std::string> more) {
    std::vector<std::string> args = short_run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The hash log of the short run, written in-process to a plain file.
std::string reference_hash_log() {
    scratch_directory dir("reference");
    const testing::tool_run run = testing::run_tool(short_run_with({"--hash-log", dir / "h.log"}));
    EXPECT_EQ(run.exit_status, exit_ended) << run.err;
    return file_text(dir / "h.log");
}

// A descriptor the case opened for the run, closed after it.
struct held_fd {
    int fd = -1;
    int other_fd = -1;
    ~held_fd() {
        for (const int f : {fd, other_fd})
            if (f >= 0) ::close(f);
    }
};

struct target_case {
    const char* name;
    // Makes what the case needs in the directory; false when this machine cannot (mknod needs root).
    std::function<bool(const scratch_directory&, child_setup&, held_fd&)> prepare;
    std::function<std::vector<std::string>(const scratch_directory&)> args;
    int exit_status;
    const char* err_has;  // the one line on stderr holds this; "" for no line
    std::vector<std::string> entries_after;
    std::function<void(const scratch_directory&, const child_result&, const held_fd&)> check;
};

TEST(OutputTargets, EachKindOfTargetIsWrittenAsItIsOrRefusedBeforeTheRun) {
    const std::string reference = reference_hash_log();
    ASSERT_FALSE(reference.empty());
    const auto nothing = [](const scratch_directory&, child_setup&, held_fd&) { return true; };
    const auto no_check = [](const scratch_directory&, const child_result&, const held_fd&) {};
    const auto stdout_on_full_device = [](const scratch_directory& dir, child_setup& setup, held_fd& held) {
        if (!make_full_device(dir / "full")) return false;
        held.fd = ::open((dir / "full").c_str(), O_WRONLY | O_CLOEXEC);
        setup.stdout_kind = child_stdout::given_fd;
        setup.stdout_fd = held.fd;
        return held.fd >= 0;
    };
    // What runs as nobody must be where nobody can reach it, wherever the checkout lives (root's home is
    // mode 700): a copy in a folder of its own.
    scratch_directory nobody_bin("nobody-bin");
    const std::string nobody_program = nobody_bin / "loader-capture";
    std::filesystem::copy_file(LOADER_CAPTURE_BINARY, nobody_program);
    const auto reachable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                           std::filesystem::perms::others_exec;
    std::filesystem::permissions(nobody_bin.path(), reachable);
    std::filesystem::permissions(nobody_program, reachable);
    const target_case cases[] = {
        {"a FIFO is written as it is",
         [](const scratch_directory& dir, child_setup&, held_fd& held) {
             // Its reader is open before the run, and the short run's log fits in the pipe.
             if (::mkfifo((dir / "fifo").c_str(), 0600) != 0) return false;
             held.fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return held.fd >= 0;
         },
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "fifo"}); }, exit_ended, "",
         {"fifo"},
         [&](const scratch_directory& dir, const child_result& run, const held_fd& held) {
             std::string read_back(1 << 16, '\0');
             const ssize_t n = ::read(held.fd, read_back.data(), read_back.size());
             read_back.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
             EXPECT_EQ(read_back, reference);
             struct stat st {};
             EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
             EXPECT_EQ(run.out.rfind(closing_text_start, 0), 0u) << run.out;
         }},
        {"standard output by its /proc name is written as it is, not replaced", nothing,
         [](const scratch_directory&) { return short_run_with({"--hash-log", "/proc/self/fd/1"}); }, exit_ended, "",
         {},
         [&](const scratch_directory&, const child_result& run, const held_fd&) {
             EXPECT_EQ(run.out.substr(0, reference.size()), reference);
             EXPECT_EQ(run.out.find(closing_text_start), reference.size());
         }},
        {"a character device is written as it is",
         [](const scratch_directory& dir, child_setup&, held_fd&) { return make_null_device(dir / "null"); },
         [](const scratch_directory& dir) { return short_run_with({"--raw", dir / "null", "--hash-log", dir / "h.log"}); },
         exit_ended, "", {"h.log", "null"},
         [](const scratch_directory& dir, const child_result&, const held_fd&) { EXPECT_TRUE(is_device(dir / "null", 3)); }},
        {"a full device fails the run, which leaves nothing",
         [](const scratch_directory& dir, child_setup&, held_fd&) { return make_full_device(dir / "full"); },
         [](const scratch_directory& dir) {
             return short_run_with({"--gif", dir / "g.gif", "--png-dir", dir / "frames", "--raw", dir / "full",
                                    "--hash-log", dir / "h.log", "--png", dir / "last.png"});
         },
         exit_output_failed, "/full\": No space left on device", {"full"},
         [](const scratch_directory& dir, const child_result& run, const held_fd&) {
             EXPECT_TRUE(is_device(dir / "full", 7));
             EXPECT_EQ(run.out, "");
         }},
        {"- is standard output, without the closing text", nothing,
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", "-", "--gif", dir / "g.gif"}); },
         exit_ended, "", {"g.gif"},
         [&](const scratch_directory&, const child_result& run, const held_fd&) { EXPECT_EQ(run.out, reference); }},
        {"binary frames are not sent to a terminal",
         [](const scratch_directory&, child_setup& setup, held_fd& held) {
             const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
             if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
             held.other_fd = master;  // open through the run, or the terminal hangs up
             held.fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
             setup.stdout_kind = child_stdout::given_fd;
             setup.stdout_fd = held.fd;
             return held.fd >= 0;
         },
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "h.log", "--raw", "-"}); },
         exit_output_failed, "--raw: will not write binary frames to a terminal", {}, no_check},
        {"a directory is refused", [](const scratch_directory& dir, child_setup&, held_fd&) {
             return std::filesystem::create_directory(dir / "sub");
         },
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "h.log", "--raw", dir / "sub"}); },
         exit_output_failed, "/sub\": Is a directory", {"sub"}, no_check},
        {"a file in a read-only directory is refused and kept",
         [&](const scratch_directory& dir, child_setup& setup, held_fd&) {
             std::filesystem::create_directory(dir / "ro");
             std::ofstream(dir / "ro/old.log") << "old";
             ::chmod(dir.path().c_str(), 0755);
             ::chmod((dir / "ro").c_str(), 0555);
             setup.as_nobody = true;
             setup.program = nobody_program;
             return true;
         },
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "ro/old.log"}); },
         exit_output_failed, "cannot create files in", {"ro", "ro/old.log"},
         [](const scratch_directory& dir, const child_result&, const held_fd&) {
             EXPECT_EQ(file_text(dir / "ro/old.log"), "old");
             ::chmod((dir / "ro").c_str(), 0755);
         }},
        {"two outputs on one path clash", nothing,
         [](const scratch_directory& dir) { return short_run_with({"--gif", dir / "x", "--raw", dir / "x"}); },
         exit_bad_arguments, "--gif and --raw both write", {}, no_check},
        {"two outputs on one file clash, through a link",
         [](const scratch_directory& dir, child_setup&, held_fd&) {
             std::ofstream(dir / "x") << "kept";
             std::filesystem::create_symlink(dir / "x", dir / "link");
             return true;
         },
         [](const scratch_directory& dir) { return short_run_with({"--raw", dir / "x", "--hash-log", dir / "link"}); },
         exit_bad_arguments, "are the same file", {"link", "x"},
         [](const scratch_directory& dir, const child_result&, const held_fd&) { EXPECT_EQ(file_text(dir / "x"), "kept"); }},
        {"a bad output is found before any work",
         [](const scratch_directory& dir, child_setup&, held_fd&) {
             return std::filesystem::create_directory(dir / "sub");
         },
         [](const scratch_directory& dir) {
             return std::vector<std::string>{"EFHC", "--raw", dir / "good.raw", "--gif", dir / "sub"};
         },
         exit_output_failed, "/sub\": Is a directory", {"sub"}, no_check},
        {"a full standard output fails the closing text", stdout_on_full_device,
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "h.log"}); },
         exit_output_failed, "cannot write to standard output: No space left on device", {"full", "h.log"}, no_check},
        {"a full standard output fails --help", stdout_on_full_device,
         [](const scratch_directory&) { return std::vector<std::string>{"--help"}; }, exit_output_failed,
         "cannot write to standard output: No space left on device", {"full"}, no_check},
        {"a full standard output fails --version", stdout_on_full_device,
         [](const scratch_directory&) { return std::vector<std::string>{"--version"}; }, exit_output_failed,
         "cannot write to standard output: No space left on device", {"full"}, no_check},
        {"a closed standard output fails the closing text",
         [](const scratch_directory&, child_setup& setup, held_fd&) {
             setup.stdout_kind = child_stdout::closed;
             return true;
         },
         [](const scratch_directory& dir) { return short_run_with({"--hash-log", dir / "h.log"}); },
         exit_output_failed, "cannot write to standard output: Bad file descriptor", {"h.log"}, no_check},
        {"a closed standard output is no place for -",
         [](const scratch_directory&, child_setup& setup, held_fd&) {
             setup.stdout_kind = child_stdout::closed;
             return true;
         },
         [](const scratch_directory& dir) { return short_run_with({"--gif", dir / "g.gif", "--hash-log", "-"}); },
         exit_output_failed, "--hash-log: standard output is closed", {}, no_check},
        {"a pipe nobody reads fails the closing text",
         [](const scratch_directory&, child_setup& setup, held_fd&) {
             setup.stdout_kind = child_stdout::broken_pipe;
             return true;
         },
         [](const scratch_directory&) { return short_run; }, exit_output_failed,
         "cannot write to standard output: Broken pipe", {}, no_check},
        {"a pipe nobody reads fails an output on -, which leaves nothing",
         [](const scratch_directory&, child_setup& setup, held_fd&) {
             setup.stdout_kind = child_stdout::broken_pipe;
             return true;
         },
         [](const scratch_directory& dir) { return short_run_with({"--raw", "-", "--gif", dir / "g.gif"}); },
         exit_output_failed, "cannot write \"-\": Broken pipe", {}, no_check},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir("target");
        child_setup setup;
        held_fd held;
        if (!c.prepare(dir, setup, held)) {
            std::cerr << "skipped (cannot be set up here): " << c.name << "\n";
            continue;
        }
        setup.args = c.args(dir);
        const child_result run = testing::run_child(setup);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
        if (*c.err_has) {
            EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(dir.entries(), c.entries_after);
        c.check(dir, run, held);
    }
}

// What a run stopped by a signal leaves: nothing of its own, the earlier frames as they were.
TEST(OutputTargets, ARunStoppedByASignalRemovesItsTemporariesAndEndsByThatSignal) {
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        scratch_directory dir("signal");
        std::filesystem::create_directory(dir / "frames");
        std::ofstream(dir / "frames/frame-000000.png") << "an earlier run's frame";
        testing::child_process child({{"EFHC", "--keys", "space@600", "--gif", dir / "g.gif", "--png-dir",
                                       dir / "frames", "--raw", dir / "r.raw", "--hash-log", dir / "h.log"}});
        ASSERT_TRUE(child.started());
        // Wait for frames under way: the frame directory's temporary holds a few.
        const auto deadline = std::chrono::steady_clock::now() + testing::child_time_limit;
        bool under_way = false;
        while (!under_way && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : dir.entries())
                if (name.find(".tmp.") != std::string::npos && name.ends_with("frame-000005.png")) under_way = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(under_way) << ::testing::PrintToString(dir.entries());
        child.send(signal_number);
        const child_result run = child.finish();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.end_signal, signal_number) << "exit status " << run.exit_status << ": " << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"frames", "frames/frame-000000.png"}));
        EXPECT_EQ(file_text(dir / "frames/frame-000000.png"), "an earlier run's frame");
    }
}

// --video loads its module from beside the program; without it (it names the package that holds it), or
// with one that will not load (a library it needs is missing), --video says so in one line and exits 2,
// and every other output works.
TEST(OutputTargets, WithoutAVideoModuleVideoSaysSoAndTheRestWorks) {
    scratch_directory dir("no-video-module");
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file(LOADER_INSTALLED_CAPTURE_BINARY, dir / "bin/loader-capture");
    const std::string module =
        (std::filesystem::path(dir / "bin") / LOADER_VIDEO_MODULE_INSTALLED / video_module_file_name).lexically_normal();
    const auto run_copy = [&](std::vector<std::string> more) {
        child_setup setup;
        setup.program = dir / "bin/loader-capture";
        setup.args = short_run_with(std::move(more));
        return testing::run_child(setup);
    };
    for (const bool broken_module : {false, true}) {
        SCOPED_TRACE(broken_module ? "a module that will not load" : "no module");
        if (broken_module) {
            std::filesystem::create_directories(std::filesystem::path(module).parent_path());
            std::ofstream(module) << "not a shared library\n";
        }
        const child_result video = run_copy({"--video", dir / "v.mkv"});
        ASSERT_TRUE(video.finished);
        EXPECT_EQ(video.exit_status, exit_bad_arguments);
        const std::string expected = broken_module ? "loader-capture: --video: cannot load the video module: " + module
                                                   : "loader-capture: --video: no video module at " + module +
                                                         ": install the package efhc-loaders-video\n";
        if (broken_module)
            EXPECT_EQ(video.err.rfind(expected, 0), 0u) << video.err;
        else
            EXPECT_EQ(video.err, expected);
        EXPECT_EQ(std::count(video.err.begin(), video.err.end(), '\n'), 1) << video.err;
        EXPECT_EQ(video.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "v.mkv"));
        const child_result others = run_copy({"--hash-log", dir / "h.log", "--gif", dir / "g.gif", "--png", dir / "p.png"});
        ASSERT_TRUE(others.finished);
        EXPECT_EQ(others.exit_status, exit_ended) << others.err;
        EXPECT_EQ(file_text(dir / "h.log"), reference_hash_log());
    }
}

// A module someone else could have put where the program looks (here a folder of another
// user's beside a copy of the program, as a build folder in a shared /tmp would have it) is
// refused in one line and never loaded; the build tree's program looks only in its build tree.
TEST(OutputTargets, AVideoModuleSomeoneElseCouldWriteIsNeverLoaded) {
    scratch_directory dir("planted-video-module");
    const std::filesystem::path shared = dir.path() / "shared";
    std::filesystem::create_directories(shared / "build");
    std::filesystem::copy_file(LOADER_CAPTURE_BINARY, shared / "build/loader-capture");
    const std::filesystem::path module =
        (shared / "build" / LOADER_VIDEO_MODULE_INSTALLED / video_module_file_name).lexically_normal();
    std::filesystem::create_directories(module.parent_path());
    std::filesystem::copy_file(LOADER_PLANTED_MODULE, module);
    constexpr uid_t someone = 4321;
    for (std::filesystem::path p = module; p != shared; p = p.parent_path()) ASSERT_EQ(::chown(p.c_str(), someone, 0), 0);
    const std::string mark = dir / "loaded";
    ::setenv("LOADER_PLANTED_MARK", mark.c_str(), 1);
    for (const bool build_trees_own : {false, true}) {
        SCOPED_TRACE(build_trees_own ? "the build tree's program" : "its copy beside the planted module");
        child_setup setup;
        setup.program = build_trees_own ? std::string(LOADER_CAPTURE_BINARY) : (shared / "build/loader-capture").string();
        setup.args = short_run_with({"--video", dir / "v.mkv"});
        const child_result video = testing::run_child(setup);
        ASSERT_TRUE(video.finished);
        EXPECT_FALSE(std::filesystem::exists(mark)) << "the planted module was loaded";
        if (build_trees_own) continue;  // it loads the build's own module, or says there is none
        EXPECT_EQ(video.exit_status, exit_bad_arguments);
        EXPECT_EQ(video.err, "loader-capture: --video: the video module is not loaded: \"" + module.string() +
                                 "\" belongs to user 4321\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "v.mkv"));
        setup.args = short_run_with({"--hash-log", dir / "h.log"});
        const child_result others = testing::run_child(setup);
        ASSERT_TRUE(others.finished);
        EXPECT_EQ(others.exit_status, exit_ended) << others.err;
        EXPECT_EQ(file_text(dir / "h.log"), reference_hash_log());
    }
    ::unsetenv("LOADER_PLANTED_MARK");
}

// The installed layout reached through a link that someone else owns, in a folder of theirs
// (inst/lib -> v/l2 -> real), where they can flip it between a good folder and one of their own
// between the check and the load: refused in one line, and nothing planted is ever loaded.
TEST(OutputTargets, AVideoModuleReachedThroughSomeoneElsesLinkIsNeverLoaded) {
    scratch_directory dir("linked-video-module");
    const std::filesystem::path inst = dir.path() / "inst", v = dir.path() / "v", real = dir.path() / "real";
    std::filesystem::create_directories(inst / "bin");
    std::filesystem::copy_file(LOADER_INSTALLED_CAPTURE_BINARY, inst / "bin/loader-capture");
    // ../lib/MULTIARCH/efhc-loaders from bin: inst/lib is the link, the rest lies under real.
    const std::filesystem::path from_bin = LOADER_VIDEO_MODULE_INSTALLED;
    auto part = from_bin.begin();
    ASSERT_EQ(*part++, "..");
    const std::filesystem::path lib = *part++;
    std::filesystem::path below_lib;
    for (; part != from_bin.end(); ++part) below_lib /= *part;
    std::filesystem::create_directories(real / below_lib);
    std::filesystem::copy_file(LOADER_PLANTED_MODULE, real / below_lib / video_module_file_name);
    std::filesystem::create_directories(v);
    std::filesystem::create_directory_symlink(real, v / "l2");
    std::filesystem::create_directory_symlink(v / "l2", inst / lib);
    constexpr uid_t someone = 4321;
    ASSERT_EQ(::chown(v.c_str(), someone, 0), 0);
    ASSERT_EQ(::lchown((v / "l2").c_str(), someone, 0), 0);
    const std::string mark = dir / "loaded";
    ::setenv("LOADER_PLANTED_MARK", mark.c_str(), 1);
    child_setup setup;
    setup.program = (inst / "bin/loader-capture").string();
    setup.args = short_run_with({"--video", dir / "v.mkv"});
    const child_result video = testing::run_child(setup);
    ::unsetenv("LOADER_PLANTED_MARK");
    ASSERT_TRUE(video.finished);
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the planted module was loaded";
    EXPECT_EQ(video.exit_status, exit_bad_arguments);
    EXPECT_EQ(video.err, "loader-capture: --video: the video module is not loaded: \"" + v.string() +
                             "\" belongs to user 4321\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "v.mkv"));
}

}  // namespace
}  // namespace loader::capture
