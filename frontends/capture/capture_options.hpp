#pragma once
// The command line of loader-capture, parsed into options or an error line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader_run.hpp"
#include "video_format.hpp"

namespace loader::capture {

// The encoders are the tool's own unit: their names are used as they are.
using namespace loader::encoders;

struct capture_options {
    const loader_program* program = nullptr;
    std::int64_t seed = 1;  // read by the loader as the time of day, in hundredths
    std::vector<scheduled_key> keys;
    std::int64_t until_ns = 600'000'000'000;
    double rate_hz = vga_frame_rate_hz;
    std::string gif_path;
    int scale = 2;
    std::string png_dir;
    std::string png_path;  // the last frame only
    std::string raw_path;
    std::string hash_log_path;
    bool quiet = false;  // no progress line
    bool rate_given = false;
    bool scale_given = false;
    std::string video_path;
    video_format video = video_format::mkv;  // by --video-format or the name's extension
    int video_width = default_video_width, video_height = default_video_height;  // --video-size, or 320N x 240N
    bool video_native = false;  // .mkv with neither size nor scale: native_video_width x native_video_height
    bool video_crt = false;     // --look crt: the video drawn as a CRT showed it (look/crt)
    std::string ans_path;
    int ans_bps = 38400;  // 0: every change as it comes
    int ans_rows = 25;
    bool ans_ice = false;  // 16 backgrounds (iCE colour) instead of blinking
};

// The video's frames a second when it has a constant rate: --rate, else 60 for
// .mp4 and .webm; 0 for .mkv without --rate (a frame at each frame's own time).
double video_constant_rate_hz(const capture_options& options);

struct parsed_arguments {
    std::optional<capture_options> options;  // empty on an error, for --help or --version
    bool help = false;
    bool version = false;
    std::string error;  // one line naming the argument at fault
};

// args without the program name.
parsed_arguments parse_capture_arguments(const std::vector<std::string>& args);

std::string usage_text();

// "loader-capture 1.0.0\n"
std::string version_text();

// "KEY@SECONDS,KEY@SECONDS..." into key events; an empty text is no keys.
std::optional<std::vector<scheduled_key>> parse_key_events(std::string_view text, std::string& error);

// A non-negative decimal number of seconds ("8", "0.25") into nanoseconds, exactly.
std::optional<std::int64_t> parse_seconds_ns(std::string_view text, std::string& error);

}  // namespace loader::capture
