#include "cell_colours.hpp"

#include <array>
#include <cstdlib>

#include "half_cells.hpp"

namespace loader::terminal {

namespace {

// The xterm 256-colour cube's six levels and grey ramp 232..255 = 8, 18, ..., 238
// (xterm's 256colres.pl, public).
constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

// The Linux console's default colours in SGR order (the kernel's default_red,
// default_grn and default_blu in drivers/tty/vt/vt.c: the CGA colours, public).
constexpr std::array<std::uint32_t, 16> console_colours = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

// A colour within a twelfth of the gap between the two levels around it (per channel) is the
// nearer level, flat: a dither between far-apart levels (the cube's 0 and 95 under EFHC's field
// of 89 to 97) reads as a screen door of dark dots, where the level alone is off by a shade
// nobody sees. Between near levels (the cube's 40 apart above 95, the greys' 10) dots show
// little, and the zone is narrow, so the word rising out of the field dithers at once.
constexpr int flat_part_of_gap = 12;

bool flat_at(int distance, int gap) { return distance * flat_part_of_gap <= gap; }

// The console's colours lie 85 apart or more: within 7 of one is flat.
constexpr int console_flat_within_levels = 85 / flat_part_of_gap;

using cells::threshold_64;

// Whether a value a fraction (value - low) / (high - low) of the way up takes
// the upper colour at this threshold: above it, counting thresholds from their middles.
bool takes_upper(int value, int low, int high, int threshold) {
    return high > low && (value - low) * 128 > (2 * threshold + 1) * (high - low);
}

struct level {
    int value;
    std::uint8_t index;
};

// Every grey the 256 colours have, darkest first: the cube's greys among the ramp's.
constexpr std::array<level, 30> grey_levels = [] {
    std::array<level, 30> levels{};
    std::size_t n = 0;
    int ramp = 0;
    for (int cube = 0; cube < 6; ++cube) {
        while (ramp < 24 && 8 + 10 * ramp < cube_levels[cube]) {
            levels[n++] = {8 + 10 * ramp, static_cast<std::uint8_t>(232 + ramp)};
            ++ramp;
        }
        levels[n++] = {cube_levels[cube], static_cast<std::uint8_t>(16 + 43 * cube)};
    }
    return levels;
}();

// Of the two levels around value, the upper one at this threshold: flat when value is within
// one (flat_at), dithered between them otherwise.
bool upper_level(int value, int low, int high, int threshold) {
    if (flat_at(value - low, high - low)) return false;
    if (flat_at(high - value, high - low)) return true;
    return takes_upper(value, low, high, threshold);
}

int cube_step(int channel, int threshold) {
    int step = 0;
    while (step < 4 && cube_levels[step + 1] <= channel) ++step;
    if (channel >= cube_levels[step + 1]) return step + 1;
    const int low = cube_levels[step], high = cube_levels[step + 1];
    if (flat_at(channel - low, high - low)) return step;
    if (flat_at(high - channel, high - low)) return step + 1;
    // The flat zone below low lifted the colours there up to low; the colours just above low are
    // lifted alike, less and less up to high, so a ramp rising past low keeps its distance from
    // its flattened neighbours below (EFHC's word stands out of its field as soon as in 24-bit).
    const int lift = step > 0 ? (low - cube_levels[step - 1]) / flat_part_of_gap : 0;
    const int lifted = channel + lift * (high - channel) / (high - low);
    return takes_upper(lifted, low, high, threshold) ? step + 1 : step;
}

std::uint8_t dithered_grey(int grey, int threshold) {
    std::size_t i = 0;
    while (i + 2 < grey_levels.size() && grey_levels[i + 1].value <= grey) ++i;
    if (grey >= grey_levels[i + 1].value) return grey_levels[i + 1].index;
    return upper_level(grey, grey_levels[i].value, grey_levels[i + 1].value, threshold) ? grey_levels[i + 1].index
                                                                                       : grey_levels[i].index;
}

int channel(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

// Two console colours and how much of the second (in 64ths) mix nearest to a colour.
struct console_mix {
    std::uint8_t first = 0, second = 0, share_64 = 0;
};

console_mix best_console_mix(std::uint32_t rgb) {
    const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = console_colours[i];
        if (std::abs(channel(c, 16) - r) <= console_flat_within_levels &&
            std::abs(channel(c, 8) - g) <= console_flat_within_levels &&
            std::abs(channel(c, 0) - b) <= console_flat_within_levels)
            return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0};
    }
    console_mix best;
    long long best_cost = -1;
    for (int i = 0; i < 16; ++i) {
        for (int j = i; j < 16; ++j) {
            const std::uint32_t a = console_colours[i], c = console_colours[j];
            const int dr = channel(c, 16) - channel(a, 16), dg = channel(c, 8) - channel(a, 8),
                      db = channel(c, 0) - channel(a, 0);
            const int er = r - channel(a, 16), eg = g - channel(a, 8), eb = b - channel(a, 0);
            const long long span = 1LL * dr * dr + 1LL * dg * dg + 1LL * db * db;
            // The share of the second colour whose mix is nearest, in 64ths.
            long long share = span ? ((er * dr + eg * dg + eb * db) * 64LL + span / 2) / span : 0;
            share = share < 0 ? 0 : share > 64 ? 64 : share;
            const long long mr = er * 64LL - dr * share, mg = eg * 64LL - dg * share, mb = eb * 64LL - db * share;
            // The error of the mix, and a little of its spread: of two near mixes the calmer wins.
            const long long cost = mr * mr + mg * mg + mb * mb + span * share * (64 - share) / 256;
            if (best_cost < 0 || cost < best_cost) {
                best_cost = cost;
                best = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(share)};
            }
        }
    }
    return best;
}

// Averages repeat from half to half and frame to frame: a small cache of mixes
// spares the search.
console_mix cached_console_mix(std::uint32_t rgb) {
    thread_local std::array<std::uint32_t, 4096> keys{};  // rgb + 1, so 0 means empty
    thread_local std::array<console_mix, 4096> values{};
    const std::size_t slot = (rgb * 2654435761u) >> 20;
    if (keys[slot] != rgb + 1) {
        keys[slot] = rgb + 1;
        values[slot] = best_console_mix(rgb);
    }
    return values[slot];
}

}  // namespace

std::uint8_t dithered_256_colour(std::uint32_t rgb, int x, int y) {
    const int threshold = threshold_64(x, y);
    const int r = channel(rgb, 16), g = channel(rgb, 8), b = channel(rgb, 0);
    if (r == g && g == b) return dithered_grey(r, threshold);
    return static_cast<std::uint8_t>(16 + 36 * cube_step(r, threshold) + 6 * cube_step(g, threshold) +
                                     cube_step(b, threshold));
}

std::uint8_t dithered_16_colour(std::uint32_t rgb, int x, int y) {
    const console_mix mix = cached_console_mix(rgb & 0xFFFFFF);
    return mix.share_64 * 2 > 2 * threshold_64(x, y) + 1 ? mix.second : mix.first;
}

std::uint32_t rgb_of_256(std::uint8_t index) {
    if (index >= 232) {
        const std::uint32_t grey = 8 + 10 * (index - 232);
        return grey << 16 | grey << 8 | grey;
    }
    if (index < 16) return console_colours[index];
    const int n = index - 16;
    return static_cast<std::uint32_t>(cube_levels[n / 36]) << 16 | static_cast<std::uint32_t>(cube_levels[n / 6 % 6]) << 8 |
           static_cast<std::uint32_t>(cube_levels[n % 6]);
}

std::uint32_t rgb_of_16(std::uint8_t index) { return console_colours[index & 15]; }

}  // namespace loader::terminal
