// The golden runs: fixed seeds and key times whose frame hashes are committed
// under tests/golden. A mismatch names the first differing frame and pixel
// and leaves the actual and expected frames as PNGs in the build directory.
// After an intentional change, rewrite the files with tools/update_golden.sh.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "capture_test_support.hpp"
#include "frame_records.hpp"
#include "output_file.hpp"
#include "png_encoder.hpp"
#include "png_frame_directory.hpp"

#ifndef LOADER_GOLDEN_DIR
#error "LOADER_GOLDEN_DIR must name tests/golden"
#endif
#ifndef LOADER_GOLDEN_MISMATCH_DIR
#error "LOADER_GOLDEN_MISMATCH_DIR must name a directory in the build tree"
#endif

namespace loader::capture {

using namespace loader::encoders;

// For gtest's test names and messages: the case's name, not its bytes.
void PrintTo(const golden_case& c, std::ostream* out) { *out << c.name; }

namespace {

// getline drops the newline, so it is put back to match what hash_log_line returns. "a\nb\n" gives
// two lines with no empty third, and a last line without a newline gets one.
std::vector<std::string> lines_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// The display a raw record shows, to draw it as a picture.
display display_of_record(const std::vector<std::uint8_t>& record) {
    display d;
    const std::uint8_t* payload = record.data() + raw_header_bytes;
    // A graphics payload is one palette index per pixel, followed by 256 triples of red, green and
    // blue; entry 2 starts 6 bytes after the pixels.
    if (record[8] == static_cast<std::uint8_t>(video_mode::graphics)) {
        d.mode = video_mode::graphics;
        std::memcpy(d.pixels.data(), payload, screen_pixels);
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint8_t* rgb = payload + screen_pixels + 3 * i;
            d.palette[i] = {rgb[0], rgb[1], rgb[2]};
        }
    } else {
        d.mode = video_mode::text;
        // Two bytes make a cell, the character and then its attribute, so cell 5 comes from
        // payload bytes 10 and 11.
        for (std::size_t i = 0; i < d.cells.size(); ++i) d.cells[i] = {payload[2 * i], payload[2 * i + 1]};
    }
    return d;
}

// The first 8 bytes of a record are its time, lowest byte first: 0x10 0x27 and six zeros are
// 0x2710, printed as "10000 us".
std::string time_of(const std::vector<std::uint8_t>& record) {
    std::uint64_t us = 0;
    for (int i = 0; i < 8; ++i) us |= std::uint64_t{record[static_cast<std::size_t>(i)]} << (8 * i);
    return std::to_string(us) + " us";
}

// Where two records of one frame first differ, in screen terms.
std::string first_difference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected) {
    // The modes are compared first because the payload's layout and length depend on them. Past
    // this point both records have the same size, so checking i against one of them is enough.
    if (actual[8] != expected[8]) {
        char text[80];
        std::snprintf(text, sizeof text, "mode 0x%02x, expected 0x%02x", actual[8], expected[8]);
        return text;
    }
    // The search starts after the header, so a differing time is reported only when the payloads
    // are equal.
    std::size_t i = raw_header_bytes;
    while (i < actual.size() && actual[i] == expected[i]) ++i;
    if (i == actual.size()) {
        return std::equal(actual.begin(), actual.begin() + 8, expected.begin())
                   ? "no difference in the records (a CRC collision?)"
                   : "time " + time_of(actual) + ", expected " + time_of(expected);
    }
    const std::size_t at = i - raw_header_bytes;
    std::ostringstream out;
    if (actual[8] == static_cast<std::uint8_t>(video_mode::graphics) && at < screen_pixels) {
        // Pixels are stored row by row and counted from 0: at = screen_width + 3 is x=3 y=1.
        out << "first differing pixel x=" << at % screen_width << " y=" << at / screen_width << ": index "
            << int{actual[i]} << ", expected " << int{expected[i]};
    } else if (actual[8] == static_cast<std::uint8_t>(video_mode::graphics)) {
        // Seven bytes past the pixels is entry 7 / 3 = 2, and the remainder 1 picks the g of
        // "rgb".
        const std::size_t entry = (at - screen_pixels) / 3;
        out << "pixels equal; first differing palette entry " << entry << " ("
            << "rgb"[(at - screen_pixels) % 3] << " level " << int{actual[i]} << ", expected " << int{expected[i]}
            << ")";
    } else {
        // Rows and columns are counted from 1, unlike pixels. at = 5 is cell 2, shown as row 1
        // column 3, and being odd it is the attribute.
        const std::size_t cell = at / 2;
        out << "first differing text cell row=" << cell / text_columns + 1 << " column=" << cell % text_columns + 1
            << ": " << (at % 2 ? "attribute " : "character ") << int{actual[i]} << ", expected " << int{expected[i]};
    }
    return out.str();
}

// Returns the picture's path, or the error text if writing failed. Both go into the failure
// message, so a failed write does not hide the mismatch itself.
std::string save_png(const display& screen, const std::string& name) {
    std::filesystem::create_directories(LOADER_GOLDEN_MISMATCH_DIR);
    const std::string path = std::string(LOADER_GOLDEN_MISMATCH_DIR) + "/" + name;
    std::string error;
    auto file = output_file::create(path, error);
    if (!file || !write_indexed_png(*file, picture_of(screen), error) || !file->commit(error)) return error;
    return path;
}

// Each case's committed hash log and expected frames, read before every test.
class GoldenRun : public ::testing::TestWithParam<golden_case> {
protected:
    void SetUp() override {
        const std::string directory = LOADER_GOLDEN_DIR;
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can count on both
        // files having been read.
        ASSERT_TRUE(read_whole_file(directory + "/" + golden_hash_log_name(GetParam()), log_bytes, error)) << error;
        ASSERT_TRUE(read_whole_file(directory + "/" + golden_frames_name(GetParam()), frames_bytes, error)) << error;
    }

    std::vector<std::uint8_t> log_bytes, frames_bytes;
};

// Runs the case and compares each frame's line as it is produced, stopping at the first
// difference. The expected frames are decoded only then, to explain it.
TEST_P(GoldenRun, FramesMatchTheCommittedHashLog) {
    const golden_case& c = GetParam();
    std::string error;
    EXPECT_LT(frames_bytes.size(), 1'000'000u);
    const std::vector<std::string> expected_lines = lines_of(log_bytes);

    const parsed_arguments parsed = parse_capture_arguments(c.arguments);
    ASSERT_TRUE(parsed.options) << parsed.error;
    std::size_t frames_seen = 0;
    bool mismatch = false;
    std::size_t mismatch_frame = 0;
    std::string actual_line;
    std::vector<std::uint8_t> actual_record;
    hash_log_hasher hasher;  // as the tool writes the log
    const frames_run run = run_frames(*parsed.options, [&](const frame_view& frame) {
        const std::string line = hash_log_line(frame.number, frame.time_ns, frame.screen);
        const std::string kept_line = hasher.line(frame.number, frame.time_ns, frame.screen);
        // The log line is made in two ways, by the free function and by the hasher that lives
        // through the whole run; both must agree on every frame.
        EXPECT_EQ(kept_line, line) << "frame " << frame.number;
        // frames_seen is also the index of the line expected next. The bound is checked first, so
        // a frame beyond the log counts as a mismatch: with 100 lines, the 101st frame gives
        // mismatch_frame 100.
        if (frames_seen >= expected_lines.size() || line != expected_lines[frames_seen]) {
            mismatch = true;
            mismatch_frame = frames_seen;
            actual_line = line;
            // The frame is stored in the layout that next_record returns, so that first_difference
            // can compare the two byte by byte.
            append_raw_record(actual_record, frame.screen, frame.time_ns);
            return frame_answer::stop;
        }
        frames_seen++;
        return frame_answer::go_on;
    });

    if (!mismatch && frames_seen == expected_lines.size()) {
        // Matching lines are not enough: the run must also have ended by itself.
        EXPECT_EQ(run.result, run_result::ended);
        return;
    }
    // A run longer than the log has already set mismatch, so here frames_seen is less than the
    // number of lines and indexes the first missing one.
    if (!mismatch) {
        FAIL() << c.name << ": the run ended after " << frames_seen << " frames; the golden log has "
               << expected_lines.size() << " (first missing: " << expected_lines[frames_seen] << ")";
    }
    // Decode the expected frames up to the differing one and say where it differs.
    golden_frames_decoder decoder;
    ASSERT_TRUE(decoder.open(frames_bytes, error)) << error;
    std::vector<std::uint8_t> expected_record;
    // Each payload builds on earlier ones, so decoding starts at record 0 and cannot skip ahead.
    // For mismatch_frame 3 it reads four records, and the last stays in expected_record.
    for (std::size_t i = 0; i <= mismatch_frame; ++i) {
        if (!decoder.next_record(expected_record, error)) {
            // next_record may leave a partly filled record behind; clearing it lets the check
            // below see that there is no expected frame to draw.
            expected_record.clear();
            break;
        }
    }
    char number[16];
    // Padding to six digits makes the pictures sort by frame: frame 42 becomes "000042".
    std::snprintf(number, sizeof number, "%06zu", mismatch_frame);
    const std::string frame_name = std::string(c.name) + "-frame-" + number;
    const std::string actual_png = save_png(display_of_record(actual_record), frame_name + "-actual.png");
    if (expected_record.empty()) {
        FAIL() << c.name << ": frame " << mismatch_frame << " is extra: " << actual_line
               << "the actual frame is in " << actual_png;
    }
    const std::string expected_png = save_png(display_of_record(expected_record), frame_name + "-expected.png");
    FAIL() << c.name << ": frame " << mismatch_frame << " differs\n  actual:   " << actual_line
           << "  expected: " << expected_lines[mismatch_frame] << "  "
           << first_difference(actual_record, expected_record) << "\n  actual frame: " << actual_png
           << "\n  expected frame: " << expected_png
           << "\n  (if the change is intended, run tools/update_golden.sh)";
}

// Checks the two committed files against each other without running the program: every decoded
// record must hash to the log line at its position.
TEST_P(GoldenRun, ExpectedFramesDecodeToTheHashLog) {
    std::string error;
    const std::vector<std::string> lines = lines_of(log_bytes);
    golden_frames_decoder decoder;
    ASSERT_TRUE(decoder.open(frames_bytes, error)) << error;
    std::vector<std::uint8_t> record;
    std::size_t n = 0;
    for (; decoder.next_record(record, error); ++n) {
        // Must be fatal, as lines[n] is read below.
        ASSERT_LT(n, lines.size());
        const display d = display_of_record(record);
        std::int64_t time_us = 0;
        for (int i = 0; i < 8; ++i) time_us |= std::int64_t{record[static_cast<std::size_t>(i)]} << (8 * i);
        // The record holds microseconds and hash_log_line takes nanoseconds, so 10000 us is passed
        // as 10000000.
        ASSERT_EQ(hash_log_line(static_cast<std::int64_t>(n), time_us * 1000, d), lines[n]) << "frame " << n;
    }
    // next_record returns false both at the end and on damage; only the error text tells them
    // apart.
    EXPECT_TRUE(error.empty()) << error;
    // Catches a frames file that ends before the log does.
    EXPECT_EQ(n, lines.size());
}

INSTANTIATE_TEST_SUITE_P(Committed, GoldenRun, ::testing::ValuesIn(golden_cases()),
                         [](const ::testing::TestParamInfo<golden_case>& info) {
                             std::string name = info.param.name;
                             // gtest allows only letters, digits and underscores here, so
                             // "efhc-seed1-space8" becomes "efhc_seed1_space8". Case names must
                             // still differ after this, as gtest requires unique test names.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace loader::capture
