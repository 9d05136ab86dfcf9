// --video: what was written, decoded again with the same libraries, against
// the capture's own frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "capture_test_support.hpp"
#include "output_file.hpp"
#include "video_recording.hpp"
#include "video_test_support.hpp"

namespace loader::capture::testing {

using namespace loader::encoders;
namespace {

constexpr std::int64_t ns_per_ms = 1'000'000;
constexpr std::int64_t hold_ns = 3'000'000'000;

// EFHC ends on the space: its text screen comes at about 2.99 s.
std::vector<std::string> ending_run(const std::string& video, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"EFHC", "--keys", "space@2", "--until", "20", "--video", video};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct captured_frame {
    std::int64_t time_ns = 0;
    screen_colours colours;
    bool text = false;
};

struct capture_reference {
    std::vector<captured_frame> frames;
    int width = 0, height = 0;
    bool native = false;
    bool crt = false;

    // The picture on screen at time t: the newest frame at or before it.
    std::size_t on_screen_at(std::int64_t t_ns) const {
        auto after = std::upper_bound(frames.begin(), frames.end(), t_ns,
                                      [](std::int64_t t, const captured_frame& f) { return t < f.time_ns; });
        return static_cast<std::size_t>(after == frames.begin() ? 0 : after - 1 - frames.begin());
    }
    // Frame i as the video should show it; the last one asked for is kept.
    const std::vector<std::uint32_t>& expected(std::size_t i) {
        if (i != cached_) {
            cached_frame_ = native ? repeated_video_frame(frames[i].colours, width, height)
                            : crt  ? expected_crt_video_frame(frames[i].colours, width, height)
                                   : expected_video_frame(frames[i].colours, width, height);
            cached_ = i;
        }
        return cached_frame_;
    }

private:
    std::size_t cached_ = SIZE_MAX;
    std::vector<std::uint32_t> cached_frame_;
};

// The frames the same arguments give.
capture_reference capture_expected(const std::vector<std::string>& args) {
    const parsed_arguments parsed = parse_capture_arguments(args);
    capture_reference reference;
    if (!parsed.options) return reference;
    reference.width = parsed.options->video_width;
    reference.height = parsed.options->video_height;
    reference.native = parsed.options->video_native;
    reference.crt = parsed.options->video_crt;
    run_frames(*parsed.options, [&](const frame_view& frame) {
        reference.frames.push_back({frame.time_ns, colours_of(frame.screen), frame.screen.mode == video_mode::text});
        return frame_answer::go_on;
    });
    return reference;
}

std::int64_t rounded_ms(std::int64_t ns) { return (ns + ns_per_ms / 2) / ns_per_ms; }

void expect_mkv_frames_are_the_capture_frames(const std::vector<std::string>& more, int width, int height,
                                              AVRational sample_aspect) {
    scratch_directory dir("video-mkv");
    const auto args = ending_run(dir / "v.mkv", more);
    const tool_run run = run_tool(args);
    ASSERT_EQ(run.exit_status, exit_ended) << run.err;
    capture_reference reference = capture_expected(args);
    const auto& frames = reference.frames;
    ASSERT_GT(frames.size(), 100u);
    ASSERT_TRUE(frames.back().text);

    // One video frame for every change of picture, lasting until the next.
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (changes.empty() || !(frames[changes.back()].colours == frames[i].colours)) changes.push_back(i);
    const std::int64_t end_ns = frames.back().time_ns + hold_ns;

    const decoded_video video = decode_video(dir / "v.mkv", [&](std::size_t i, const std::vector<std::uint32_t>& pixels) {
        if (i < changes.size()) {
            EXPECT_TRUE(pixels == reference.expected(changes[i])) << "frame " << i << " differs";
        }
    });
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, "ffv1");
    EXPECT_EQ(video.pixel_format, "bgr0");
    EXPECT_EQ(video.width, width);
    EXPECT_EQ(video.height, height);
    EXPECT_EQ(av_cmp_q(video.sample_aspect, sample_aspect), 0)
        << video.sample_aspect.num << ":" << video.sample_aspect.den;
    EXPECT_EQ(video.time_base.num, 1);
    EXPECT_EQ(video.time_base.den, 1000);
    ASSERT_EQ(video.frames.size(), changes.size());
    // Each frame lasts until the next starts, as the picture stayed on screen.
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ(video.frames[i].pts_ns, rounded_ms(frames[changes[i]].time_ns) * ns_per_ms) << "frame " << i;
    // The text screen last, for 3 s.
    EXPECT_EQ(changes.back(), frames.size() - 1);
    EXPECT_EQ(video.duration_ns, rounded_ms(end_ns) * ns_per_ms);
    EXPECT_EQ(video.duration_ns - video.frames.back().pts_ns, hold_ns);
}

TEST(Video, MkvFramesAreTheCaptureFramesPixelForPixelEachAtItsOwnTime) {
    struct mkv_case {
        std::vector<std::string> more;
        int width, height;
        AVRational sample_aspect;
    } cases[] = {
        // The archive's own: the graphics doubled, the text screen as it is, shown 4:3 by 5:6 pixels.
        {{}, 640, 400, {5, 6}},
        {{"--scale", "2"}, 640, 480, {1, 1}},
    };
    for (const mkv_case& c : cases) {
        SCOPED_TRACE(c.width);
        expect_mkv_frames_are_the_capture_frames(c.more, c.width, c.height, c.sample_aspect);
    }
}

// A constant-rate video: frame k at k/60 s (to the container's tick) showing what was on screen then.
void expect_constant_rate_video(const std::string& path, const std::vector<std::string>& args, const char* codec,
                                double min_psnr_db, std::int64_t tick_ns) {
    const tool_run run = run_tool(args);
    ASSERT_EQ(run.exit_status, exit_ended) << run.err;
    capture_reference reference = capture_expected(args);
    const auto& frames = reference.frames;
    ASSERT_GT(frames.size(), 2u);
    const std::int64_t end_ns = frames.back().time_ns + hold_ns;
    const std::size_t expected_count = static_cast<std::size_t>((end_ns * 60 + 999'999'999) / 1'000'000'000);
    auto time_of = [](std::size_t k) { return static_cast<std::int64_t>(k) * 1'000'000'000 / 60; };
    std::size_t last_graphics = frames.size() - 1;
    while (last_graphics > 0 && frames[last_graphics].text) --last_graphics;

    double worst_db = 99;
    std::size_t worst_frame = 0, last_picture_frames = 0;
    double last_db = 0, last_against_graphics_db = 0;
    const decoded_video video = decode_video(path, [&](std::size_t k, const std::vector<std::uint32_t>& pixels) {
        const std::size_t shown = reference.on_screen_at(time_of(k));
        const double db = psnr_db(pixels, reference.expected(shown));
        if (db < worst_db) worst_db = db, worst_frame = k;
        if (shown == frames.size() - 1) ++last_picture_frames;
        if (k + 1 == expected_count) {
            last_db = db;
            last_against_graphics_db = psnr_db(pixels, reference.expected(last_graphics));
        }
    });
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.codec, codec);
    EXPECT_EQ(video.pixel_format, "yuv420p");
    ASSERT_EQ(video.frames.size(), expected_count);
    EXPECT_NEAR(static_cast<double>(video.duration_ns), static_cast<double>(expected_count) * 1e9 / 60, tick_ns);
    for (std::size_t k = 0; k < video.frames.size(); ++k)
        EXPECT_NEAR(static_cast<double>(video.frames[k].pts_ns), static_cast<double>(time_of(k)), tick_ns) << "frame " << k;
    EXPECT_GE(worst_db, min_psnr_db) << "at frame " << worst_frame;
    ::testing::Test::RecordProperty("worst_psnr_db", std::to_string(worst_db));
    // The last 3 s show the text screen, and it is not mistaken for the picture before it.
    EXPECT_GE(last_picture_frames, 180u);
    EXPECT_LE(last_picture_frames, 181u);
    EXPECT_GT(last_db, last_against_graphics_db);
}

TEST(Video, TheCrtLookIsDrawnIntoEachFrame) {
    // A third of a second at the least height the look takes: its frames are large.
    scratch_directory dir("video-crt");
    const std::vector<std::string> args{"EFHC", "--until", "0.3", "--look", "crt", "--video-size", "1334x1000",
                                        "--video", dir / "v.mkv"};
    const tool_run run = run_tool(args);
    ASSERT_EQ(run.exit_status, exit_stopped_by_until) << run.err;
    capture_reference reference = capture_expected(args);
    ASSERT_TRUE(reference.crt);
    // One video frame for each change of picture; ffv1 is lossless, so each is exactly the CRT look of it.
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < reference.frames.size(); ++i)
        if (changes.empty() || !(reference.frames[changes.back()].colours == reference.frames[i].colours))
            changes.push_back(i);
    const decoded_video video = decode_video(dir / "v.mkv", [&](std::size_t i, const std::vector<std::uint32_t>& pixels) {
        if (i < changes.size()) {
            EXPECT_TRUE(pixels == reference.expected(changes[i])) << "frame " << i << " differs";
        }
    });
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.width, 1334);
    EXPECT_EQ(video.height, 1000);
    // The picture that came as --until stopped it shows for no time: no frame.
    EXPECT_GE(video.frames.size() + 1, changes.size());
    EXPECT_LE(video.frames.size(), changes.size());
    EXPECT_GT(video.frames.size(), 5u);
}

TEST(Video, Mp4IsSixtyFramesASecondWithinFortyDecibelsOfTheScaledFrames) {
    scratch_directory dir("video-mp4");
    // 1/15360 s: the MP4 muxer's clock for 60 frames a second.
    expect_constant_rate_video(dir / "v.mp4", ending_run(dir / "v.mp4"), "h264", 40, 1);
}

TEST(Video, WebmIsSixtyFramesASecondOnMatroskasMillisecondClock) {
    scratch_directory dir("video-webm");
    expect_constant_rate_video(dir / "v.webm", ending_run(dir / "v.webm", {"--video-size", "320x240"}), "vp9", 35,
                               ns_per_ms / 2);
}

TEST(Video, TheSameRunGivesTheSameFile) {
    scratch_directory dir("video-same");
    const std::vector<std::string> scale_1{"--scale", "1"};
    // The native .mkv too: its slices are coded on many threads.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"v.mkv", scale_1}, {"v.mp4", scale_1}, {"v.webm", scale_1}, {"native.mkv", {}}};
    for (const auto& [name, more] : cases) {
        const std::string a = dir / (std::string("a-") + name), b = dir / (std::string("b-") + name);
        ASSERT_EQ(run_tool(ending_run(a, more)).exit_status, exit_ended);
        ASSERT_EQ(run_tool(ending_run(b, more)).exit_status, exit_ended);
        const auto bytes = file_bytes(a);
        EXPECT_GT(bytes.size(), 1000u);
        EXPECT_TRUE(bytes == file_bytes(b)) << name;
    }
}

// What a FIFO's reader gets, all of it.
std::vector<std::uint8_t> read_fifo_while(const std::string& fifo, const std::function<void()>& writer) {
    std::vector<std::uint8_t> bytes;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::uint8_t buffer[1 << 16];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
        ::close(fd);
    });
    writer();
    reader.join();
    return bytes;
}

TEST(Video, AFifoGetsAVideoWrittenStraightThroughThatDecodesToTheSameFrames) {
    scratch_directory dir("video-fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* format : {"mkv", "mp4"}) {
        const std::string file = dir / (std::string("v.") + format);
        ASSERT_EQ(run_tool(ending_run(file, {"--scale", "1"})).exit_status, exit_ended);
        const auto bytes = read_fifo_while(dir / "fifo", [&] {
            const tool_run run = run_tool(ending_run(dir / "fifo", {"--scale", "1", "--video-format", format}));
            EXPECT_EQ(run.exit_status, exit_ended) << run.err;
        });
        const std::string streamed = dir / (std::string("streamed.") + format);
        std::ofstream(streamed, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
        const decoded_video from_file = decode_video(file), from_fifo = decode_video(streamed);
        ASSERT_TRUE(from_fifo.opened) << format;
        ASSERT_EQ(from_fifo.frames.size(), from_file.frames.size()) << format;
        for (std::size_t i = 0; i < from_file.frames.size(); ++i) {
            EXPECT_EQ(from_fifo.frames[i].pts_ns, from_file.frames[i].pts_ns) << format << " frame " << i;
            EXPECT_EQ(from_fifo.frames[i].crc, from_file.frames[i].crc) << format << " frame " << i;
        }
    }
    struct stat st {};
    EXPECT_TRUE(::lstat((dir / "fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST(Video, SizeAndRateFollowTheOptions) {
    struct settings_case {
        std::vector<std::string> more;
        int width, height;
        double rate_hz;
        bool native;
    } cases[] = {
        {{"--video", "v.mkv"}, 640, 400, 0, true},
        {{"--video", "v.MP4"}, 1440, 1080, 60, false},
        {{"--video", "v.webm", "--rate", "50"}, 1440, 1080, 50, false},
        {{"--video", "v.mkv", "--rate", "70.086"}, 640, 400, 70.086, true},
        {{"--video", "v.mkv", "--scale", "2"}, 640, 480, 0, false},
        {{"--video", "v.mkv", "--video-size", "1440x1080"}, 1440, 1080, 0, false},
        {{"--video", "v.mp4", "--scale", "3"}, 960, 720, 60, false},
        {{"--video", "v.mp4", "--scale", "3", "--video-size", "1920x1080"}, 1920, 1080, 60, false},
        {{"--video", "-", "--video-format", "webm"}, 1440, 1080, 60, false},
        {{"--video", "v", "--video-format", "mkv"}, 640, 400, 0, true},
        // The CRT look: twice the height where 4:2:0 would blur its lines, the archive's lossless 1080.
        {{"--video", "v.mp4", "--look", "crt"}, 2880, 2160, 60, false},
        {{"--video", "v.mkv", "--look", "crt"}, 1440, 1080, 0, false},
        {{"--video", "v.webm", "--look", "crt", "--video-size", "1334x1000"}, 1334, 1000, 60, false},
        {{"--video", "v.mp4", "--look", "crt", "--scale", "5"}, 1600, 1200, 60, false},
        {{"--video", "v.mkv", "--look", "plain"}, 640, 400, 0, true},
    };
    for (const settings_case& c : cases) {
        std::vector<std::string> args{"EFHC"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const parsed_arguments parsed = parse_capture_arguments(args);
        ASSERT_TRUE(parsed.options) << c.more[1] << ": " << parsed.error;
        EXPECT_EQ(parsed.options->video_width, c.width) << c.more[1];
        EXPECT_EQ(parsed.options->video_height, c.height) << c.more[1];
        EXPECT_EQ(video_constant_rate_hz(*parsed.options), c.rate_hz) << c.more[1];
        EXPECT_EQ(parsed.options->video_native, c.native) << c.more[1];
    }
}

TEST(Video, BadCasesFailWithOneLineAndLeaveNothing) {
    struct bad_case {
        const char* what;
        std::vector<std::string> more;
        int exit_status;
        const char* message;
    } cases[] = {
        {"an unknown extension", {"--video", "v.avi"}, exit_bad_arguments, "cannot tell the format of"},
        {"no extension", {"--video", "v"}, exit_bad_arguments, "give --video-format"},
        {"- without a format", {"--video", "-"}, exit_bad_arguments, "cannot tell the format of \"-\""},
        {"an unknown format", {"--video", "v", "--video-format", "avi"}, exit_bad_arguments, "\"avi\" is not mkv"},
        {"a format the name contradicts", {"--video", "v.mkv", "--video-format", "mp4"}, exit_bad_arguments,
         "does not match"},
        {"an odd size", {"--video", "v.mp4", "--video-size", "641x480"}, exit_bad_arguments, "must be even"},
        {"a size that is no size", {"--video", "v.mp4", "--video-size", "640"}, exit_bad_arguments, "WIDTHxHEIGHT"},
        {"an unwritable path", {"--video", "missing/v.mkv"}, exit_output_failed, "missing/v.mkv"},
    };
    scratch_directory dir("video-bad");
    for (const bad_case& c : cases) {
        std::vector<std::string> args{"EFHC", "--until", "1"};
        for (const std::string& m : c.more) args.push_back(m.rfind("v", 0) == 0 || m.rfind("missing", 0) == 0 ? dir / m : m);
        const tool_run run = run_tool(args);
        EXPECT_EQ(run.exit_status, c.exit_status) << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_TRUE(dir.entries().empty()) << c.what;
    }
}

TEST(Video, AnEncoderTheBuildLacksIsNamed) {
    scratch_directory dir("video-encoder");
    std::string error;
    auto file = output_file::create(dir / "v.mkv", error);
    ASSERT_TRUE(file) << error;
    video_settings settings;
    settings.encoder = "no-such-encoder";
    ASSERT_TRUE(load_video_module(LOADER_VIDEO_MODULE, error)) << error;
    EXPECT_FALSE(open_video_writer(*file, settings, error));
    EXPECT_EQ(error, "video: this FFmpeg build has no no-such-encoder encoder, which .mkv needs");
    file->abandon();
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace loader::capture::testing
