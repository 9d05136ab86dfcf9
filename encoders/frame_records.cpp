#include "frame_records.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>

#include "frame_bytes.hpp"

namespace loader::encoders {

std::int64_t whole_microseconds(std::int64_t time_ns) { return time_ns / 1000; }

std::vector<std::uint8_t> screen_content_bytes(const display& screen) {
    std::vector<std::uint8_t> bytes(most_frame_content_bytes);
    bytes.resize(frame_content_bytes(screen, bytes.data()));
    return bytes;
}

std::vector<std::uint8_t> palette_bytes(const display& screen) {
    std::vector<std::uint8_t> bytes(most_frame_palette_bytes);
    bytes.resize(frame_palette_bytes(screen, bytes.data()));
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

namespace {

inline constexpr std::size_t row_bytes = screen_width;

// crc(A + B) = shift(crc(A), |B|) ^ crc(B), shift linear in its CRC (zlib's
// crc32_combine_op). For B one row it is applied 199 times a frame, so it is
// tabled: the image of each byte of the CRC, by place.
struct row_shift {
    std::array<std::array<std::uint32_t, 256>, 4> byte_images{};

    row_shift() {
        const uLong op = ::crc32_combine_gen(static_cast<z_off_t>(row_bytes));
        for (int place = 0; place < 4; ++place)
            for (std::uint32_t byte = 0; byte < 256; ++byte)
                byte_images[place][byte] =
                    static_cast<std::uint32_t>(::crc32_combine_op(byte << (8 * place), 0, op));
    }

    std::uint32_t operator()(std::uint32_t crc) const {
        return byte_images[0][crc & 255] ^ byte_images[1][(crc >> 8) & 255] ^ byte_images[2][(crc >> 16) & 255] ^
               byte_images[3][crc >> 24];
    }
};

// Past this many changed rows one pass over the screen is quicker than row by row.
inline constexpr int rows_worth_hashing_one_by_one = 100;

}  // namespace

std::uint32_t hash_log_hasher::pixels_crc(const display& screen) {
    static const row_shift shift_by_a_row;
    int rows_changed = 0;  // since the frame before
    for (int y = 0; y < screen_height; ++y) {
        rows_changed += screen.row_generation[y] != seen_generation_[y];
        seen_generation_[y] = screen.row_generation[y];
    }
    // Most rows changed (at a low frame rate, or the first frame): one pass over the screen, and the
    // rows' own CRCs are caught up at a frame that changes few.
    if (!frames_seen_ || rows_changed > rows_worth_hashing_one_by_one) {
        frames_seen_ = true;
        return crc32_of(screen.pixels.data(), screen.pixels.size());
    }
    for (int y = 0; y < screen_height; ++y) {
        if (rows_hashed_ && hashed_generation_[y] == screen.row_generation[y]) continue;
        row_crc_[y] = crc32_of(screen.pixels.data() + y * row_bytes, row_bytes);
        hashed_generation_[y] = screen.row_generation[y];
    }
    rows_hashed_ = true;
    std::uint32_t crc = row_crc_[0];
    for (int y = 1; y < screen_height; ++y) crc = shift_by_a_row(crc) ^ row_crc_[y];
    return crc;
}

std::uint32_t hash_log_hasher::palette_crc(const display& screen) {
    if (screen.mode != video_mode::graphics) return crc32_of(palette_bytes(screen));
    if (!palette_hashed_ || hashed_palette_generation_ != screen.palette_generation) {
        graphics_palette_crc_ = crc32_of(palette_bytes(screen));
        hashed_palette_generation_ = screen.palette_generation;
        palette_hashed_ = true;
    }
    return graphics_palette_crc_;
}

std::string hash_log_hasher::line(std::int64_t frame_number, std::int64_t time_ns, const display& screen) {
    const std::uint32_t content_crc =
        screen.mode == video_mode::graphics ? pixels_crc(screen) : crc32_of(screen_content_bytes(screen));
    return hash_log_line(frame_number, time_ns, content_crc, palette_crc(screen));
}

}  // namespace loader::encoders
