#pragma once
// A frame's line in a hash log, exactly as `loader-capture --hash-log` writes
// it (tests/golden/README.md), with zlib's CRC-32.
#include <zlib.h>

#include <cstdio>
#include <string>

#include "loader_run.hpp"
#include "vga_palette.hpp"

namespace loader {

inline std::string hash_line(const frame_view& f) {
    const display& d = f.screen;
    uLong content = crc32(0, nullptr, 0), palette = crc32(0, nullptr, 0);
    if (d.mode == video_mode::graphics) {
        content = crc32(content, d.pixels.data(), static_cast<uInt>(d.pixels.size()));
        for (const rgb6& c : d.palette) {
            const unsigned char rgb[3] = {c.red, c.green, c.blue};
            palette = crc32(palette, rgb, 3);
        }
    } else {
        for (const text_cell& cell : d.cells) {
            const unsigned char bytes[2] = {cell.character, cell.attribute};
            content = crc32(content, bytes, 2);
        }
        for (int i = 0; i < 16; ++i) {
            const rgb6 c = text_colour_rgb(i);
            const unsigned char rgb[3] = {c.red, c.green, c.blue};
            palette = crc32(palette, rgb, 3);
        }
    }
    char line[80];
    std::snprintf(line, sizeof line, "%06lld %lld %08lx %08lx\n", static_cast<long long>(f.number),
                  static_cast<long long>(f.time_ns / 1000), content, palette);
    return line;
}

}  // namespace loader
