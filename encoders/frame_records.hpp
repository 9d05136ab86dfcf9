#pragma once
// The raw frame record and the hash-log line.
//
// Raw record: 8 bytes little-endian virtual time in microseconds; 1 byte mode
// (0x13 or 0x03); for 0x13 the 64,000 index bytes row by row, then 768 palette
// bytes (6-bit red, green, blue of entries 0..255); for 0x03 the 4,000 bytes of
// character/attribute pairs, 80x25, row by row.
//
// Hash-log line: "NNNNNN MICROSECONDS PIXELCRC PALETTECRC\n" — the frame
// number zero-padded to at least 6 digits, the virtual time in whole
// microseconds, then two CRC-32s (zlib's) as 8 lower-case hex digits: of the
// 64,000 indices or the 4,000 text-cell bytes; of the 768 palette bytes, or
// for a text frame of the 16 text colours' 48 bytes (6-bit red, green, blue).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display.hpp"

namespace loader::encoders {

inline constexpr std::size_t raw_header_bytes = 9;
inline constexpr std::size_t raw_graphics_payload_bytes = screen_pixels + 256 * 3;       // 64,768
inline constexpr std::size_t raw_text_payload_bytes = text_columns * text_rows * 2;      // 4,000
inline constexpr std::size_t raw_graphics_record_bytes = raw_header_bytes + raw_graphics_payload_bytes;
inline constexpr std::size_t raw_text_record_bytes = raw_header_bytes + raw_text_payload_bytes;

std::int64_t whole_microseconds(std::int64_t time_ns);

// Appends the record of the screen at time_ns.
void append_raw_record(std::vector<std::uint8_t>& out, const display& screen, std::int64_t time_ns);

// The bytes the hash log's two CRCs cover.
std::vector<std::uint8_t> screen_content_bytes(const display& screen);
std::vector<std::uint8_t> palette_bytes(const display& screen);

std::uint32_t crc32_of(const std::vector<std::uint8_t>& bytes);
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size);

std::string hash_log_line(std::int64_t frame_number, std::int64_t time_ns, std::uint32_t content_crc,
                          std::uint32_t palette_crc);
std::string hash_log_line(std::int64_t frame_number, std::int64_t time_ns, const display& screen);

// The hash-log lines of one run's frames, the same as hash_log_line gives,
// without reading every pixel of every frame: a row's CRC is kept until its
// generation moves, and the screen's CRC is folded from the rows' (a CRC moves
// by a fixed linear map when a row is appended).
class hash_log_hasher {
public:
    std::string line(std::int64_t frame_number, std::int64_t time_ns, const display& screen);

private:
    std::uint32_t pixels_crc(const display& screen);
    std::uint32_t palette_crc(const display& screen);

    std::array<std::uint64_t, screen_height> seen_generation_{};    // at the frame before
    bool frames_seen_ = false;
    std::array<std::uint64_t, screen_height> hashed_generation_{};  // when row_crc_ was taken
    std::array<std::uint32_t, screen_height> row_crc_{};
    bool rows_hashed_ = false;
    std::uint64_t hashed_palette_generation_ = 0;
    std::uint32_t graphics_palette_crc_ = 0;
    bool palette_hashed_ = false;
};

}  // namespace loader::encoders
