#pragma once
// The video formats loader-capture writes, told by a file name's extension or by name.
#include <optional>
#include <string_view>

namespace loader::capture {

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

}  // namespace loader::capture
