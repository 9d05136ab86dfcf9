#include <zlib.h>

#include <vector>

#include "colour.hpp"
#include "graphics_frames.hpp"

namespace loader::terminal {

namespace {

// The protocol sends the payload in chunks of at most 4096 base64 bytes.
constexpr std::size_t chunk_bytes = 4096;

std::vector<unsigned char> screen_rgb(const display& screen) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(screen_pixels) * 3, 0);
    if (screen.mode != video_mode::graphics) return rgb;
    for (int i = 0; i < screen_pixels; ++i) {
        const std::uint32_t c = rgb8_of(screen.palette[screen.pixels[i]]);
        rgb[i * 3] = c >> 16 & 0xFF;
        rgb[i * 3 + 1] = c >> 8 & 0xFF;
        rgb[i * 3 + 2] = c & 0xFF;
    }
    return rgb;
}

}  // namespace

std::string base64_of(const unsigned char* bytes, std::size_t count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16 |
                                (i + 1 < count ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < count ? bytes[i + 2] : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < count ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < count ? alphabet[n & 63] : '=';
    }
    return out;
}

std::string kitty_frame(const display& screen, const cell_fit& fit) {
    const std::vector<unsigned char> rgb = screen_rgb(screen);
    uLongf packed_size = compressBound(rgb.size());
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rgb.data(), rgb.size(), Z_BEST_SPEED) != Z_OK) return {};
    const std::string payload = base64_of(packed.data(), packed_size);

    std::string out = "\x1b[" + std::to_string(fit.row + 1) + ';' + std::to_string(fit.column + 1) + 'H';
    // a=T: send and show; the same image and placement ids replace the last frame in place.
    const std::string id = std::to_string(kitty_image_id);
    const std::string first = "a=T,f=24,o=z,s=" + std::to_string(screen_width) + ",v=" + std::to_string(screen_height) +
                              ",i=" + id + ",p=" + id + ",c=" + std::to_string(fit.columns) +
                              ",r=" + std::to_string(fit.rows) + ",C=1,q=2,";
    for (std::size_t at = 0; at < payload.size() || at == 0; at += chunk_bytes) {
        const bool more = at + chunk_bytes < payload.size();
        out += "\x1b_G";
        if (at == 0) out += first;
        out += more ? "m=1;" : "m=0;";
        out.append(payload, at, chunk_bytes);
        out += "\x1b\\";
    }
    return out;
}

std::string kitty_delete_image() {
    return "\x1b_Ga=d,d=I,i=" + std::to_string(kitty_image_id) + ",q=2\x1b\\";
}

}  // namespace loader::terminal
