#pragma once
// The video formats loader-capture writes, told by a file name's extension or by name.
#include <optional>
#include <string_view>

#include "picture.hpp"

namespace loader::encoders {

enum class video_format { mkv, mp4, webm };

// "mkv", "mp4" or "webm".
std::optional<video_format> video_format_named(std::string_view name);
// By the name's extension, in any case; nothing for another extension or none.
std::optional<video_format> video_format_of_file_name(std::string_view path);
std::string_view video_format_name(video_format format);

// The encoder each format is written with: FFV1, H.264, VP9.
std::string_view video_encoder_name(video_format format);

// Constant-rate formats show a frame every 1/rate s; mkv shows each new picture at its own time.
inline constexpr double default_constant_video_rate_hz = 60;
inline constexpr int default_video_width = 1440;
inline constexpr int default_video_height = 1080;
// .mkv without a size: the picture's own pixels, 320x200 doubled or the 640x400 text screen as it is,
// shown 4:3 by pixels 5/6 as wide as tall.
inline constexpr int native_video_width = text_picture_width;
inline constexpr int native_video_height = text_picture_height;
inline constexpr int native_sample_aspect_num = 5;
inline constexpr int native_sample_aspect_den = 6;

}  // namespace loader::encoders
