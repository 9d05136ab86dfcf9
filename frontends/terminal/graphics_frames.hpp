#pragma once
// The whole 320x200 screen as one terminal image: the kitty graphics protocol
// (RGB, zlib) or sixel through libsixel (straight from the indexed screen,
// so its palette is exact). Text mode shows black, as the window does.
#include <string>

#include "cell_fit.hpp"
#include "display.hpp"

namespace loader::terminal {

// The image id and placement id the kitty frames replace each time.
inline constexpr int kitty_image_id = 1;

// Moves to the fit's top left cell and places the screen over its cells.
std::string kitty_frame(const display& screen, const cell_fit& fit);

// What deletes the image again (before leaving the alternate screen).
std::string kitty_delete_image();

// The size the sixel image is drawn at: 320x240 (4:3) times a whole number
// up to largest_sixel_scale that fits the terminal's pixels (1 when the
// terminal does not say them).
inline constexpr int largest_sixel_scale = 2;
struct sixel_size {
    int width = 320, height = 240;
    bool operator==(const sixel_size&) const = default;
};
sixel_size sixel_size_for(int terminal_width_px, int terminal_height_px);

// The screen scaled to size by nearest sampling, as a DCS sixel string, at the
// cursor. Empty when libsixel fails.
std::string sixel_frame(const display& screen, sixel_size size);

// Base64 (RFC 4648) for the kitty protocol's payload.
std::string base64_of(const unsigned char* bytes, std::size_t count);

}  // namespace loader::terminal
