#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cmath>

#include "capture_test_support.hpp"
#include "gif_timing.hpp"
#include "gif_writer.hpp"
#include "output_file.hpp"
#include "program_list.hpp"
#include "keyboard.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

using testing::decode_gif;
using testing::scratch_directory;

std::vector<std::int64_t> frame_times(double rate_hz, double seconds) {
    std::vector<std::int64_t> times;
    for (std::int64_t n = 0;; ++n) {
        const auto t = static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * 1e9 / rate_hz));
        if (t >= static_cast<std::int64_t>(seconds * 1e9)) break;
        times.push_back(t);
    }
    return times;
}

struct timeline_image {
    std::size_t frame = 0;      // the frame whose picture the image shows
    std::int64_t start_cs = 0;  // where the image starts on the GIF's clock
    int delay_cs = 0;
};

// The images gif_timeline makes of frames at these times (each looking new).
std::vector<timeline_image> timeline_images(const std::vector<std::int64_t>& times_ns, std::int64_t end_ns) {
    std::vector<timeline_image> images;
    gif_timeline timeline(end_ns);
    std::size_t pending_frame = 0;
    for (std::size_t i = 0; i < times_ns.size(); ++i) {
        const std::int64_t pending_start_cs = timeline.pending_start_cs();
        const auto decision = timeline.next_frame(times_ns[i]);
        if (decision.finished_delay_cs) images.push_back({pending_frame, pending_start_cs, *decision.finished_delay_cs});
        pending_frame = i;
    }
    if (timeline.has_pending()) images.push_back({pending_frame, timeline.pending_start_cs(), timeline.delay_until_end()});
    return images;
}

TEST(GifTiming, PlaysWithinOneCentisecondOfVirtualTimeWithNoDelayUnder2) {
    for (const double rate_hz : {1.0, 24.0, 50.0, 70.086, 100.0, 144.0, 1000.0}) {
        SCOPED_TRACE(rate_hz);
        const double seconds = 600;
        const std::vector<std::int64_t> times = frame_times(rate_hz, seconds);
        const auto images = timeline_images(times, static_cast<std::int64_t>(seconds * 1e9));
        ASSERT_FALSE(images.empty());
        std::int64_t played_cs = 0;
        for (std::size_t k = 0; k < images.size(); ++k) {
            const timeline_image& image = images[k];
            EXPECT_GE(image.delay_cs, min_gif_delay_cs) << "image " << k;
            EXPECT_EQ(image.start_cs, played_cs) << "image " << k;
            // The picture shown is the virtual screen within 2 cs of where the GIF plays it.
            const double shown_cs = static_cast<double>(times[image.frame]) / 1e7;
            EXPECT_LE(std::abs(shown_cs - static_cast<double>(played_cs)), 2.0) << "image " << k;
            played_cs += image.delay_cs;
            // Playing time at the image's end against the virtual time of the next image's first frame.
            if (k + 1 < images.size()) {
                const std::size_t next_first = images[k].frame + 1;
                EXPECT_LE(std::abs(static_cast<double>(times[next_first]) / 1e7 - static_cast<double>(played_cs)), 1.0)
                    << "image " << k;
            }
        }
        EXPECT_EQ(played_cs, static_cast<std::int64_t>(seconds * 100));
        if (rate_hz <= 50) {
            EXPECT_EQ(images.size(), times.size());  // no frame is that short
        }
    }
}

// Pictures for the writer: 320x200 so they use the graphics screen's maps.
picture test_picture(std::uint8_t index) {
    picture p;
    p.width = 320;
    p.height = 200;
    p.indices.assign(320 * 200, index);
    for (int i = 0; i < 256; ++i) p.colours[static_cast<std::size_t>(i)] = static_cast<colour_rgb8>(i * 0x010101);
    return p;
}

void paint(picture& p, int x, int y, int width, int height, std::uint8_t index) {
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            p.indices[static_cast<std::size_t>(row * 320 + column)] = index;
}

// Hand-worked cases, written by the writer and read back by giflib: each frame a picture of its
// own, so the decoded canvas tells which frame an image shows.
TEST(GifTiming, ShortFramesGiveWayToTheNextOneAndTheEndIsHeld) {
    struct expected_image {
        int frame, start_cs, delay_cs;
    };
    struct timing_case {
        const char* name;
        std::vector<std::int64_t> times_ms;
        bool ended;
        std::int64_t end_ms;
        std::vector<expected_image> expected;
    };
    const timing_case cases[] = {
        {"one frame held 3 s at the end", {0}, true, 600'000, {{0, 0, 300}}},
        {"one frame until the stop", {0}, false, 1234, {{0, 0, 123}}},
        {"a 1 cs frame is replaced by the next", {0, 10, 40}, true, 600'000, {{1, 0, 4}, {2, 4, 300}}},
        {"rounding per image, not per delay", {0, 14, 28, 42, 57, 71}, false, 90, {{1, 0, 3}, {3, 3, 3}, {5, 6, 3}}},
        {"a frame under 2 cs before the stop replaces the last", {0, 30, 44}, false, 50, {{0, 0, 3}, {2, 3, 2}}},
        {"the text screen held 3 s wherever it comes", {0, 30, 44}, true, 45, {{0, 0, 3}, {2, 3, 300}}},
        {"a capture shorter than 2 cs still lasts 2", {0}, false, 5, {{0, 0, 2}}},
    };
    scratch_directory dir("gif-timing");
    for (const timing_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "t.gif";
        std::string error;
        auto file = output_file::create(path, error);
        ASSERT_TRUE(file) << error;
        {
            gif_writer writer(*file, 1, c.end_ms * 1'000'000);
            for (std::size_t i = 0; i < c.times_ms.size(); ++i)
                ASSERT_TRUE(writer.add_frame(test_picture(static_cast<std::uint8_t>(i + 1)), c.times_ms[i] * 1'000'000,
                                             error))
                    << error;
            ASSERT_TRUE(writer.finish(c.ended, error)) << error;
        }
        ASSERT_TRUE(file->commit(error)) << error;
        const testing::decoded_gif gif = decode_gif(path, true);
        ASSERT_EQ(gif.delays_cs.size(), c.expected.size());
        int start_cs = 0;
        for (std::size_t k = 0; k < c.expected.size(); ++k) {
            SCOPED_TRACE(k);
            // test_picture(i) shows grey i everywhere.
            EXPECT_EQ(static_cast<int>(gif.canvases[k][0] / 0x010101) - 1, c.expected[k].frame);
            EXPECT_EQ(start_cs, c.expected[k].start_cs);
            EXPECT_EQ(gif.delays_cs[k], c.expected[k].delay_cs);
            start_cs += gif.delays_cs[k];
        }
    }
}

struct timed_picture {
    std::int64_t time_ms;
    picture p;
};

testing::decoded_gif write_and_decode(const std::vector<timed_picture>& frames, int scale, const std::string& path) {
    std::string error;
    auto file = output_file::create(path, error);
    EXPECT_TRUE(file) << error;
    {
        gif_writer writer(*file, scale, 600'000'000'000);
        for (const timed_picture& f : frames) EXPECT_TRUE(writer.add_frame(f.p, f.time_ms * 1'000'000, error)) << error;
        EXPECT_TRUE(writer.finish(true, error)) << error;
    }
    EXPECT_TRUE(file->commit(error)) << error;
    return decode_gif(path, true);
}

TEST(GifWriter, MergesUnchangedFramesWritesOnlyTheChangedRectangleAndKeepsPaletteChanges) {
    scratch_directory dir("gif-writer");
    picture base = test_picture(1);
    base.colours[200] = base.colours[1];  // two indices showing one colour
    picture moved = base;
    paint(moved, 100, 50, 4, 3, 9);
    picture same_colour_other_index = moved;
    paint(same_colour_other_index, 0, 0, 1, 1, 200);  // other index, same colour: no change
    picture recoloured = moved;
    recoloured.colours[9] = 0xff8000;  // a palette change alone

    const testing::decoded_gif gif = write_and_decode(
        {{0, base}, {100, base}, {200, moved}, {250, same_colour_other_index}, {300, moved}, {500, recoloured}}, 2,
        dir / "w.gif");
    EXPECT_EQ(gif.version, "GIF89a");
    EXPECT_TRUE(gif.loops_forever);
    EXPECT_EQ(gif.width, 640);
    EXPECT_EQ(gif.height, 480);
    // base (0..200 ms), moved (200..500 ms; the equal-looking frames merged), recoloured held 3 s.
    EXPECT_EQ(gif.delays_cs, (std::vector<int>{20, 30, 300}));
    ASSERT_EQ(gif.areas.size(), 3u);
    EXPECT_EQ(gif.areas[0], (rectangle{0, 0, 640, 480}));
    const rectangle block = output_rectangle({100, 50, 4, 3}, maps_for(320, 200, output_size_at_scale(2)));
    EXPECT_EQ(gif.areas[1], block);
    EXPECT_EQ(gif.areas[2], block);  // only the pixels showing entry 9 changed colour
    EXPECT_FALSE(gif.has_local_table[1]);
    EXPECT_TRUE(gif.has_local_table[2]);
    const output_size size = output_size_at_scale(2);
    EXPECT_EQ(gif.canvases[0], testing::scaled_colours(base, size));
    EXPECT_EQ(gif.canvases[1], testing::scaled_colours(moved, size));
    EXPECT_EQ(gif.canvases[2], testing::scaled_colours(recoloured, size));
}

// Frames that take every path of the writer: whole and partial images, local tables, every index
// in use, a change of screen size, frames that look the same, noise that compresses badly.
std::vector<timed_picture> varied_frames() {
    std::vector<timed_picture> frames;
    picture p = test_picture(1);
    std::uint32_t noise = 12345;
    for (int k = 0; k < 40; ++k) {
        const std::int64_t time_ms = k * 40;
        switch (k % 8) {
        case 0:  // noise across the whole screen
            for (std::uint8_t& index : p.indices) index = static_cast<std::uint8_t>((noise = noise * 1103515245 + 12345) >> 24);
            break;
        case 3: p.colours[static_cast<std::size_t>(k)] = 0x123456; break;
        case 5: frames.push_back({time_ms, frames.back().p}); continue;
        case 6: {
            picture text;
            text.width = text_picture_width;
            text.height = text_picture_height;
            text.indices.assign(static_cast<std::size_t>(text.width * text.height), static_cast<std::uint8_t>(k % 16));
            frames.push_back({time_ms, text});
            continue;
        }
        default: paint(p, (k * 37) % 300, (k * 11) % 180, 5 + k, 7, static_cast<std::uint8_t>(k * 3)); break;
        }
        frames.push_back({time_ms, p});
    }
    return frames;
}

// Any number of encoder threads gives the bytes of encoding each image in turn, and a write that
// fails (here every one: a full device) is reported whichever image or thread it falls on.
TEST(GifWriter, EncoderThreadsWriteTheSameBytesAndReportAFullDisk) {
    scratch_directory dir("gif-threads");
    const std::vector<timed_picture> frames = varied_frames();
    const auto write_with = [&](int threads, const std::string& path) {
        std::string error;
        auto file = output_file::create(path, error);
        EXPECT_TRUE(file) << error;
        gif_writer writer(*file, 3, 600'000'000'000, threads);
        for (const timed_picture& f : frames) EXPECT_TRUE(writer.add_frame(f.p, f.time_ms * 1'000'000, error)) << error;
        EXPECT_TRUE(writer.finish(true, error)) << error;
        EXPECT_TRUE(file->commit(error)) << error;
        EXPECT_GE(writer.local_tables_written(), 1);
    };
    write_with(0, dir / "in_turn.gif");
    const std::vector<std::uint8_t> in_turn = testing::file_bytes(dir / "in_turn.gif");
    EXPECT_EQ(decode_gif(dir / "in_turn.gif", false).delays_cs.size(), frames.size() - frames.size() / 8);
    for (const int threads : {1, 3, 4, 7}) {
        SCOPED_TRACE(threads);
        write_with(threads, dir / "threads.gif");
        EXPECT_EQ(testing::file_bytes(dir / "threads.gif"), in_turn);
    }

    if (::mknod((dir / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) GTEST_SKIP() << "mknod needs root";
    for (const int threads : {0, 1, 4}) {
        SCOPED_TRACE(threads);
        std::string error;
        auto file = output_file::open_stream(dir / "full", error);
        ASSERT_TRUE(file) << error;
        {
            gif_writer writer(*file, 3, 600'000'000'000, threads);
            bool written = true;
            for (const timed_picture& f : frames)
                if (!(written = writer.add_frame(f.p, f.time_ms * 1'000'000, error))) break;
            if (written) written = writer.finish(true, error);
            EXPECT_FALSE(written);
        }  // a writer left with images in flight stops its workers
        EXPECT_EQ(error, cannot_write_message(dir / "full", ENOSPC));
        file->abandon();
    }
}

// The GIF of a run held against the run's frames, with none of the writer's own functions: each image
// shows one of the run's looks (a look: what consecutive frames showing the same colours at every
// pixel show), in order; an image starts when the look after the one before it first came, to the
// nearest centisecond; only a look that lasted under 2.5 cs may be missed; the closing text stays 3 s.
TEST(GifWriter, ARunDecodesToTheFramesItShowsAtTheirTimes) {
    scratch_directory dir("gif-run");
    struct look {
        std::int64_t from_ns = 0, to_ns = 0;
        picture p;
        std::vector<colour_rgb8> colours;  // of each source pixel
    };
    std::vector<look> looks;
    capture_options options;
    options.program = program_named("EFHC2");
    options.seed = 3;
    options.keys = {{400'000'000, space_key}};
    const frames_run run = run_frames(options, [&](const frame_view& frame) {
        look next;
        next.from_ns = frame.time_ns;
        next.p = picture_of(frame.screen);
        for (int y = 0; y < next.p.height; ++y)
            for (int x = 0; x < next.p.width; ++x) next.colours.push_back(next.p.colour_at(x, y));
        if (!looks.empty()) looks.back().to_ns = frame.time_ns;
        const bool same_look = !looks.empty() && looks.back().p.width == next.p.width &&
                               looks.back().p.height == next.p.height && looks.back().colours == next.colours;
        if (!same_look) looks.push_back(std::move(next));
        return frame_answer::go_on;
    });
    ASSERT_EQ(run.result, run_result::ended);
    ASSERT_GT(looks.size(), 10u);

    const std::string path = dir / "run.gif";
    const testing::tool_run tool =
        testing::run_tool({"EFHC2", "--seed", "3", "--keys", "space@0.4", "--scale", "1", "--gif", path});
    ASSERT_EQ(tool.exit_status, 0) << tool.err;
    const testing::decoded_gif gif = decode_gif(path, true);
    EXPECT_EQ(gif.version, "GIF89a");
    EXPECT_TRUE(gif.loops_forever);
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 240);
    ASSERT_FALSE(gif.delays_cs.empty());

    // The nearest centisecond, halves up.
    const auto rounded = [](std::int64_t ns) { return (ns + 5'000'000) / 10'000'000; };
    std::vector<std::int64_t> starts_cs{0};
    for (const int delay_cs : gif.delays_cs) starts_cs.push_back(starts_cs.back() + delay_cs);
    std::vector<bool> shown(looks.size(), false);
    std::size_t first_unshown = 0;  // the first look after the last image's
    for (std::size_t k = 0; k < gif.delays_cs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(gif.delays_cs[k], 2);
        ASSERT_LT(first_unshown, looks.size());
        EXPECT_EQ(starts_cs[k], rounded(looks[first_unshown].from_ns)) << "the image starts when a new look came";
        // It shows the newest look that came before the next image starts.
        std::size_t j = first_unshown;
        const bool last = k + 1 == gif.delays_cs.size();
        while (j + 1 < looks.size() && (last || rounded(looks[j + 1].from_ns) < starts_cs[k + 1])) ++j;
        EXPECT_EQ(gif.canvases[k], testing::scaled_colours(looks[j].p, output_size_at_scale(1))) << "look " << j;
        shown[j] = true;
        first_unshown = j + 1;
    }
    EXPECT_EQ(first_unshown, looks.size());
    for (std::size_t j = 0; j < looks.size(); ++j) {
        if (shown[j]) continue;
        EXPECT_LT(looks[j].to_ns - looks[j].from_ns, 25'000'000) << "look " << j << " is lost";
    }
    EXPECT_EQ(gif.delays_cs.back(), 300);  // the closing text
    // The falling letters change a small rectangle.
    EXPECT_TRUE(std::any_of(gif.areas.begin(), gif.areas.end(),
                            [](const rectangle& r) { return r.width * r.height < 20 * 30; }));
}

}  // namespace
}  // namespace loader::capture
