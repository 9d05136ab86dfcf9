#include "frame_records.hpp"

#include <libdeflate.h>

#include <cstdio>

#include "vga_palette.hpp"

namespace loader::encoders {

std::int64_t whole_microseconds(std::int64_t time_ns) { return time_ns / 1000; }

std::vector<std::uint8_t> screen_content_bytes(const display& screen) {
    if (screen.mode == video_mode::graphics) return {screen.pixels.begin(), screen.pixels.end()};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(raw_text_payload_bytes);
    for (const text_cell& cell : screen.cells) {
        bytes.push_back(cell.character);
        bytes.push_back(cell.attribute);
    }
    return bytes;
}

std::vector<std::uint8_t> palette_bytes(const display& screen) {
    std::vector<std::uint8_t> bytes;
    const bool text = screen.mode == video_mode::text;
    const int entries = text ? 16 : 256;
    bytes.reserve(static_cast<std::size_t>(entries * 3));
    for (int i = 0; i < entries; ++i) {
        const rgb6 c = text ? text_colour_rgb(i) : screen.palette[static_cast<std::size_t>(i)];
        bytes.push_back(c.red);
        bytes.push_back(c.green);
        bytes.push_back(c.blue);
    }
    return bytes;
}

void append_raw_record(std::vector<std::uint8_t>& out, const display& screen, std::int64_t time_ns) {
    const auto time_us = static_cast<std::uint64_t>(whole_microseconds(time_ns));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(time_us >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(screen.mode));
    if (screen.mode == video_mode::graphics) {
        out.insert(out.end(), screen.pixels.begin(), screen.pixels.end());
        const auto palette = palette_bytes(screen);
        out.insert(out.end(), palette.begin(), palette.end());
    } else {
        const auto cells = screen_content_bytes(screen);
        out.insert(out.end(), cells.begin(), cells.end());
    }
}

// libdeflate's CRC-32 gives zlib's values several times faster (carry-less multiply where the CPU has it).
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(::libdeflate_crc32(0, data, size));
}

std::uint32_t crc32_of(const std::vector<std::uint8_t>& bytes) { return crc32_of(bytes.data(), bytes.size()); }

std::string hash_log_line(std::int64_t frame_number, std::int64_t time_ns, std::uint32_t content_crc,
                          std::uint32_t palette_crc) {
    char line[80];
    std::snprintf(line, sizeof line, "%06lld %lld %08x %08x\n", static_cast<long long>(frame_number),
                  static_cast<long long>(whole_microseconds(time_ns)), static_cast<unsigned>(content_crc),
                  static_cast<unsigned>(palette_crc));
    return line;
}

std::string hash_log_line(std::int64_t frame_number, std::int64_t time_ns, const display& screen) {
    const std::uint32_t content_crc = screen.mode == video_mode::graphics
                                          ? crc32_of(screen.pixels.data(), screen.pixels.size())
                                          : crc32_of(screen_content_bytes(screen));
    return hash_log_line(frame_number, time_ns, content_crc, crc32_of(palette_bytes(screen)));
}

}  // namespace loader::encoders
