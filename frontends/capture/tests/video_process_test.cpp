// --video from the real binary: to standard output, and to a device that fills up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>

#include "capture_test_support.hpp"
#include "child_process.hpp"

namespace loader::capture::testing {

using namespace loader::encoders;
namespace {

std::vector<std::string> short_video_run(const std::string& video, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"EFHC", "--keys", "space@2", "--until", "20", "--scale", "1", "--video", video};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The same frames through a FIFO: written straight through as standard output is.
std::string video_through_fifo(const scratch_directory& dir) {
    const std::string fifo = dir / "fifo";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return {};
    std::string bytes;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char buffer[1 << 16];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
    });
    const tool_run run = run_tool(short_video_run(fifo, {"--video-format", "mkv"}));
    reader.join();
    EXPECT_EQ(run.exit_status, exit_ended) << run.err;
    return bytes;
}

TEST(VideoProcess, AnMkvOnStandardOutputIsTheVideoAloneAsAPipeGetsIt) {
    scratch_directory dir("video-stdout");
    child_setup setup;
    setup.args = short_video_run("-", {"--video-format", "mkv"});
    const child_result run = run_child(setup);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, exit_ended) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_GT(run.out.size(), 1000u);
    EXPECT_EQ(run.out.substr(0, 4), "\x1A\x45\xDF\xA3");  // EBML, as Matroska begins
    EXPECT_TRUE(run.out == video_through_fifo(dir)) << "standard output and a FIFO got different bytes";
}

TEST(VideoProcess, AFullDeviceFailsTheRunInOneLine) {
    scratch_directory dir("video-full");
    const std::string full = dir / "full";
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    for (const char* format : {"mkv", "mp4", "webm"}) {
        child_setup setup;
        setup.args = short_video_run(full, {"--video-format", format});
        const child_result run = run_child(setup);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_status, exit_output_failed) << format;
        EXPECT_EQ(run.err, "loader-capture: cannot write \"" + full + "\": No space left on device\n") << format;
        EXPECT_EQ(run.out, "");
    }
    struct stat st {};
    EXPECT_TRUE(::lstat(full.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"full"});
}

}  // namespace
}  // namespace loader::capture::testing
