#pragma once
// A video file through FFmpeg's libraries, written to a byte sink so a FIFO
// or standard output takes it as well as a file.
//
// FFmpeg and the codecs it brings are a hundred libraries, so the writer is a
// module of its own (video_writer_ffmpeg.cpp, built as loader-capture-video.so)
// that is loaded only when a video is asked for: everything else starts
// without it.
//
// Timestamps: a constant-rate video (settings.constant_rate_hz > 0) has the
// time base 1/rate exactly and frame k at k/rate, showing the picture on
// screen then. Otherwise each picture is one frame at its own time with the
// container's clock (Matroska's is 1 ms) and lasts until the next.
//
// Output is deterministic: bit-exact flags, a fixed thread count.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "byte_sink.hpp"
#include "video_format.hpp"

namespace loader::encoders {

struct video_settings {
    video_format format = video_format::mkv;
    int width = default_video_width, height = default_video_height;  // even, for 4:2:0
    double constant_rate_hz = 0;  // 0: a frame at each picture's own time
    bool native = false;          // the picture's own pixels in native_video_width x native_video_height, shown 4:3
    bool crt = false;             // the CRT look (look/crt) in place of the sharp scaler
    std::string encoder;          // empty: the format's own
};

class video_writer {
public:
    virtual ~video_writer() = default;

    // Whether a picture on screen from from_ns to to_ns makes any frame (a constant rate drops some).
    virtual bool shows_anything(std::int64_t from_ns, std::int64_t to_ns) const = 0;
    // Where the next picture goes: width x height pixels of 0x00RRGGBB, rows pitch_pixels apart. It waits
    // while the encoder is two pictures behind. Pixels left unwritten stay black.
    struct picture_buffer {
        std::uint32_t* pixels = nullptr;
        std::ptrdiff_t pitch_pixels = 0;
    };
    virtual std::optional<picture_buffer> next_picture(std::string& error) = 0;
    // The picture filled since next_picture, on screen from from_ns to to_ns. It is encoded on a thread
    // of the writer's own; an error may come back from a later call.
    virtual bool show_next(std::int64_t from_ns, std::int64_t to_ns, std::string& error) = 0;
    // Drains the encoder and writes the trailer.
    virtual bool finish(std::string& error) = 0;
};

// The module's one entry: checks the encoder and writes the header; nothing on failure, with error set.
using open_video_writer_function = video_writer*(byte_sink& file, const video_settings& settings, std::string& error);
inline constexpr const char* video_module_entry = "loader_open_video_writer";
inline constexpr const char* video_module_file_name = "loader-capture-video.so";

// Loads the module at path for the rest of the process (its code runs the writers); true at once if
// one is loaded. On failure error is one line, naming the file as shown_as: the file is missing, or
// a library it needs is. path may be /proc/self/fd/N, the very file that was checked.
bool load_video_module(const std::string& path, const std::string& shown_as, std::string& error);
inline bool load_video_module(const std::string& path, std::string& error) {
    return load_video_module(path, path, error);
}
bool video_module_loaded();

// A writer from the loaded module.
std::unique_ptr<video_writer> open_video_writer(byte_sink& file, const video_settings& settings, std::string& error);

}  // namespace loader::encoders
