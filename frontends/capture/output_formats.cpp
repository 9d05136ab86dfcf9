// Every output format loader-capture writes: one row each. A new format is a
// file with its capture_output and a row here.
#include "capture_output.hpp"

namespace loader::capture {

std::unique_ptr<capture_output> make_gif_output();
std::unique_ptr<capture_output> make_png_dir_output();
std::unique_ptr<capture_output> make_png_output();
std::unique_ptr<capture_output> make_raw_output();
std::unique_ptr<capture_output> make_hash_log_output();
std::unique_ptr<capture_output> make_video_output();
std::unique_ptr<capture_output> make_ans_output();

namespace {

using options::takes;

// In the order the help lists them and the targets are checked.
const output_format formats[] = {
    {{"--gif", "FILE", "an animated GIF, 4:3 at 320N x 240N pixels (--scale N)", takes::value}, false, true,
     &capture_options::gif_path, make_gif_output},
    {{"--png-dir", "DIR", "every frame as DIR/frame-NNNNNN.png; DIR then holds\n"
      "this run's frames only", takes::value},
     true, true,
     &capture_options::png_dir, make_png_dir_output},
    {{"--png", "FILE", "the last frame as one PNG: the closing text, or the\n"
      "screen when --until stopped it",
      takes::value},
     false, true, &capture_options::png_path, make_png_output},
    {{"--raw", "FILE", "every frame as a raw record", takes::value}, false, true, &capture_options::raw_path, make_raw_output},
    {{"--hash-log", "FILE", "one line a frame: number, microseconds, CRC-32 of\n"
      "pixels, CRC-32 of palette",
      takes::value},
     false, false, &capture_options::hash_log_path, make_hash_log_output},
    {{"--video", "FILE",
      "a video by the name's extension: .mkv lossless FFV1,\n"
      ".mp4 H.264, .webm VP9; 60 frames a second (.mkv: every\n"
      "frame at its own time) unless --rate is given",
      takes::value},
     false, true, &capture_options::video_path, make_video_output},
    {{"--ans", "FILE",
      "an ANSImation for ANSI boards: CP437, 16 colours, SAUCE",
      takes::value},
     false, true, &capture_options::ans_path, make_ans_output},
};

}  // namespace

std::span<const output_format> output_formats() { return formats; }

}  // namespace loader::capture
