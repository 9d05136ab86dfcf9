#pragma once
// A video file through FFmpeg's libraries, written to a byte sink so
// a FIFO or standard output takes it as well as a file.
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

// Whether this build has FFmpeg's libraries.
bool video_supported();

struct video_settings {
    video_format format = video_format::mkv;
    int width = default_video_width, height = default_video_height;  // even, for 4:2:0
    double constant_rate_hz = 0;  // 0: a frame at each picture's own time
    bool native = false;          // the picture's own pixels in native_video_width x native_video_height, shown 4:3
    std::string encoder;          // empty: the format's own
};

class video_writer {
public:
    // Checks the encoder and writes the header; nothing on failure, with error set.
    static std::unique_ptr<video_writer> open(byte_sink& file, const video_settings& settings, std::string& error);
    ~video_writer();
    video_writer(const video_writer&) = delete;
    video_writer& operator=(const video_writer&) = delete;

    // Whether a picture on screen from from_ns to to_ns makes any frame (a constant rate drops some).
    bool shows_anything(std::int64_t from_ns, std::int64_t to_ns) const;
    // Where the next picture goes: width x height pixels of 0x00RRGGBB, rows pitch_pixels apart. It waits
    // while the encoder is two pictures behind. Pixels left unwritten stay black.
    struct picture_buffer {
        std::uint32_t* pixels = nullptr;
        std::ptrdiff_t pitch_pixels = 0;
    };
    std::optional<picture_buffer> next_picture(std::string& error);
    // The picture filled since next_picture, on screen from from_ns to to_ns. It is encoded on a thread
    // of the writer's own; an error may come back from a later call.
    bool show_next(std::int64_t from_ns, std::int64_t to_ns, std::string& error);
    // Drains the encoder and writes the trailer.
    bool finish(std::string& error);


    struct state;
    // Frames first_pts.. (count of them), each lasting duration, in the codec's time base.
    struct frame_span {
        std::int64_t first_pts = 0, count = 0, duration = 0;
    };

private:
    std::optional<frame_span> frames_for(std::int64_t from_ns, std::int64_t to_ns) const;
    explicit video_writer(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

}  // namespace loader::encoders
