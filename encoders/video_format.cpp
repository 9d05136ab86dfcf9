#include "video_format.hpp"

#include <cctype>
#include <string>

namespace loader::encoders {

namespace {

struct format_entry {
    video_format format;
    std::string_view name;
    std::string_view encoder;
};

constexpr format_entry formats[] = {
    {video_format::mkv, "mkv", "ffv1"},
    {video_format::mp4, "mp4", "libx264"},
    {video_format::webm, "webm", "libvpx-vp9"},
};

const format_entry& entry_of(video_format format) {
    for (const format_entry& e : formats)
        if (e.format == format) return e;
    return formats[0];
}

}  // namespace

std::optional<video_format> video_format_named(std::string_view name) {
    for (const format_entry& e : formats)
        if (e.name == name) return e.format;
    return std::nullopt;
}

std::optional<video_format> video_format_of_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(base.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return video_format_named(extension);
}

std::string_view video_format_name(video_format format) { return entry_of(format).name; }

std::string_view video_encoder_name(video_format format) { return entry_of(format).encoder; }

}  // namespace loader::encoders
