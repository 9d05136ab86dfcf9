// A build without FFmpeg's libraries: no video.
#include "video_writer.hpp"

namespace loader::encoders {

struct video_writer::state {};

bool video_supported() { return false; }

video_writer::video_writer(std::unique_ptr<state> s) : state_(std::move(s)) {}
video_writer::~video_writer() = default;

std::unique_ptr<video_writer> video_writer::open(byte_sink&, const video_settings&, std::string& error) {
    error = "video: this build cannot write video (built without FFmpeg's libraries)";
    return nullptr;
}

bool video_writer::shows_anything(std::int64_t, std::int64_t) const { return false; }
std::optional<video_writer::frame_span> video_writer::frames_for(std::int64_t, std::int64_t) const { return std::nullopt; }
std::optional<video_writer::picture_buffer> video_writer::next_picture(std::string&) { return std::nullopt; }
bool video_writer::show_next(std::int64_t, std::int64_t, std::string&) { return false; }
bool video_writer::finish(std::string&) { return false; }

}  // namespace loader::encoders
