#include <gtest/gtest.h>

#include "capture_test_support.hpp"
#include "display_ops.hpp"
#include "frame_records.hpp"
#include "png_encoder.hpp"
#include "png_frame_directory.hpp"
#include "program_list.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

using testing::file_bytes;
using testing::run_tool;
using testing::tool_run;
using testing::scratch_directory;

TEST(HashLog, LineFormat) {
    struct line_case {
        std::int64_t number, time_ns;
        std::uint32_t content_crc, palette_crc;
        const char* expected;
    };
    const line_case cases[] = {
        {123, 1'755'000'999, 0x9a3f01c2, 0x5e0b44d1, "000123 1755000 9a3f01c2 5e0b44d1\n"},
        {0, 0, 0, 0xffffffff, "000000 0 00000000 ffffffff\n"},
        {1234567, 600'000'000'000, 1, 2, "1234567 600000000 00000001 00000002\n"},
    };
    for (const line_case& c : cases)
        EXPECT_EQ(hash_log_line(c.number, c.time_ns, c.content_crc, c.palette_crc), c.expected);
    EXPECT_EQ(crc32_of(std::vector<std::uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xcbf43926u);
}

// The hasher keeps rows' CRCs from frame to frame: at every rate (most rows
// changed between frames, few, or a mix), across the mode switches and in a
// run with a palette fade, each line is the one worked out afresh.
TEST(HashLog, KeptRowCrcsGiveTheLineWorkedOutAfresh) {
    const double rates_hz[] = {1, 9, vga_frame_rate_hz, 1000};
    for (const loader_program& program : all_programs()) {
        for (const double rate_hz : rates_hz) {
            SCOPED_TRACE(std::string(program.name) + " at " + std::to_string(rate_hz) + " Hz");
            hash_log_hasher hasher;
            int frames = 0, mismatches = 0;
            run_settings settings;
            settings.start_time_of_day_cs = 3;
            settings.frame_rate_hz = rate_hz;
            settings.keys = {{25'000'000'000, space_key}};  // the closing flash and the text screen
            settings.sink = [&](const frame_view& f, key_input&) {
                frames++;
                const std::string kept = hasher.line(f.number, f.time_ns, f.screen);
                const std::string afresh = hash_log_line(f.number, f.time_ns, f.screen);
                if (kept != afresh && mismatches++ < 3) ADD_FAILURE() << kept << " against " << afresh;
                return frame_answer::go_on;
            };
            EXPECT_EQ(run_loader(program, std::move(settings)).result, run_result::ended);
            EXPECT_GT(frames, 25 * rate_hz);
        }
    }
}

struct parsed_record {
    std::uint64_t time_us = 0;
    std::uint8_t mode = 0;
    std::vector<std::uint8_t> payload;
};

std::vector<parsed_record> parse_raw_stream(const std::vector<std::uint8_t>& bytes) {
    std::vector<parsed_record> records;
    std::size_t at = 0;
    while (at + raw_header_bytes <= bytes.size()) {
        parsed_record r;
        for (int i = 0; i < 8; ++i) r.time_us |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
        r.mode = bytes[at + 8];
        const std::size_t payload = r.mode == 0x13 ? raw_graphics_payload_bytes : raw_text_payload_bytes;
        EXPECT_TRUE(r.mode == 0x13 || r.mode == 0x03) << "at byte " << at;
        EXPECT_LE(at + raw_header_bytes + payload, bytes.size());
        if (at + raw_header_bytes + payload > bytes.size()) break;
        r.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + raw_header_bytes),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + raw_header_bytes + payload));
        records.push_back(std::move(r));
        at += raw_header_bytes + payload;
    }
    EXPECT_EQ(at, bytes.size());
    return records;
}

TEST(RawAndHashLog, RecordsMatchTheHashLogAndEndWithTheTextScreen) {
    scratch_directory dir("raw");
    const tool_run run = run_tool({"EFHC", "--seed", "5", "--keys", "space@0.5", "--raw", dir / "r.raw", "--hash-log",
                                   dir / "h.log"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "Ember Forge Hidden Cairn Loader by KoRVaX! [VEXRiN]\nSeeya!\n");
    const auto records = parse_raw_stream(file_bytes(dir / "r.raw"));
    ASSERT_GT(records.size(), 40u);
    std::istringstream log(std::string(reinterpret_cast<const char*>(file_bytes(dir / "h.log").data()),
                                       file_bytes(dir / "h.log").size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), records.size());
    std::uint64_t previous_us = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const parsed_record& r = records[i];
        EXPECT_GE(r.time_us, previous_us);
        previous_us = r.time_us;
        const bool graphics = r.mode == 0x13;
        const std::size_t content = graphics ? 64'000 : 4'000;
        const std::uint32_t content_crc = crc32_of(r.payload.data(), content);
        std::vector<std::uint8_t> palette(r.payload.begin() + static_cast<std::ptrdiff_t>(content), r.payload.end());
        if (!graphics) {  // the 16 text colours
            palette.clear();
            for (int c = 0; c < 16; ++c) {
                const rgb6 rgb = text_colour_rgb(c);
                palette.insert(palette.end(), {rgb.red, rgb.green, rgb.blue});
            }
        }
        EXPECT_EQ(lines[i], hash_log_line(static_cast<std::int64_t>(i), static_cast<std::int64_t>(r.time_us) * 1000,
                                          content_crc, crc32_of(palette)));
    }
    EXPECT_EQ(records.front().mode, 0x03);  // before the mode switch
    EXPECT_EQ(records[5].mode, 0x13);
    const parsed_record& last = records.back();
    ASSERT_EQ(last.mode, 0x03);
    const std::string first_row(last.payload.begin(), last.payload.begin() + 12);
    EXPECT_EQ(first_row, std::string("E\x05m\x05" "b\x05" "e\x05r\x05 \x05", 12));
    // The graphics palette is written as 6-bit levels: the blue ramp's top entry is 63.
    EXPECT_EQ(records[5].payload[64'000 + 60 * 3 + 2], 63);
}

TEST(RawAndHashLog, SameSeedAndKeysGiveIdenticalOutputsAnotherSeedOtherFrames) {
    scratch_directory dir("determinism");
    const auto capture = [&](const std::string& name, const std::string& seed) {
        const tool_run run = run_tool({"EFHC2", "--seed", seed, "--keys", "x@0.3", "--raw",
                                       dir / (name + ".raw"), "--hash-log", dir / (name + ".log"), "--gif",
                                       dir / (name + ".gif"), "--png-dir", dir / (name + "-png")});
        EXPECT_EQ(run.exit_status, 0) << run.err;
    };
    capture("a", "11");
    capture("b", "11");
    capture("c", "12");
    for (const char* suffix : {".raw", ".log", ".gif", "-png/frame-000040.png"}) {
        SCOPED_TRACE(suffix);
        const auto a = file_bytes(dir / (std::string("a") + suffix));
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, file_bytes(dir / (std::string("b") + suffix)));
    }
    EXPECT_NE(file_bytes(dir / "a.log"), file_bytes(dir / "c.log"));
    EXPECT_NE(file_bytes(dir / "a.raw"), file_bytes(dir / "c.raw"));
}

// --png keeps the last frame: the closing text when the loader ended, the screen when --until stopped it.
TEST(PngFrames, OnePngIsTheLastOfEveryFrame) {
    struct last_case {
        const char* name;
        std::vector<std::string> run_options;
        int exit_status;
    };
    const last_case cases[] = {
        {"ended", {"--keys", "space@0.2"}, exit_ended},
        {"stopped", {"--keys=", "--until", "0.3"}, exit_stopped_by_until},
    };
    for (const last_case& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_directory dir(std::string("last-png-") + c.name);
        std::vector<std::string> args{"EFHC2", "--png-dir", dir / "frames", "--png", dir / "last.png"};
        args.insert(args.end(), c.run_options.begin(), c.run_options.end());
        const tool_run run = run_tool(args);
        ASSERT_EQ(run.exit_status, c.exit_status) << run.err;
        const auto frames = std::filesystem::directory_iterator(dir / "frames");
        const long long frame_count = std::distance(begin(frames), end(frames));
        const auto last = file_bytes(dir / "last.png");
        EXPECT_FALSE(last.empty());
        EXPECT_EQ(last, file_bytes(dir / ("frames/" + png_frame_name(frame_count - 1))));
    }
}

TEST(PngFrames, EveryFrameIndexedWithThePaletteAndPixels5WideTo6High) {
    scratch_directory dir("png");
    const tool_run run = run_tool({"EFHC", "--keys", "space@0.2", "--png-dir", dir / "frames/deeper"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const auto names = dir.entries();
    const std::size_t png_count = static_cast<std::size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".png"); }));
    EXPECT_EQ(names.size(), png_count + 2);  // frames and frames/deeper
    // A frame's PNG chunks: IHDR says 8-bit palette, PLTE 256 or 16 entries, pHYs 6:5 per unknown unit.
    struct png_case {
        const char* name;
        std::uint32_t width, height, palette_entries;
    };
    const std::string last = png_frame_name(static_cast<long long>(png_count - 1));
    const png_case cases[] = {{"frame-000010.png", 320, 200, 256}, {last.c_str(), 640, 400, 16}};
    for (const png_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = file_bytes(dir / (std::string("frames/deeper/") + c.name));
        ASSERT_GT(bytes.size(), 33u);
        const auto be32 = [&](std::size_t at) {
            return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                   (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
        };
        EXPECT_EQ(be32(16), c.width);
        EXPECT_EQ(be32(20), c.height);
        EXPECT_EQ(bytes[24], 8);  // bit depth
        EXPECT_EQ(bytes[25], 3);  // palette colour type
        bool saw_phys = false, saw_plte = false;
        for (std::size_t at = 8; at + 8 <= bytes.size();) {
            const std::uint32_t length = be32(at);
            const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 8));
            if (type == "PLTE") {
                saw_plte = true;
                EXPECT_EQ(length, c.palette_entries * 3);
            }
            if (type == "pHYs") {
                saw_phys = true;
                EXPECT_EQ(be32(at + 8), png_pixels_per_unit_x);
                EXPECT_EQ(be32(at + 12), png_pixels_per_unit_y);
                EXPECT_EQ(bytes[at + 16], 0);  // unit unknown
            }
            at += 12 + length;
        }
        EXPECT_TRUE(saw_plte);
        EXPECT_TRUE(saw_phys);
    }
}

}  // namespace
}  // namespace loader::capture
