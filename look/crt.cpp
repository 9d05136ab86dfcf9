#include "crt.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <climits>
#include <string_view>

namespace loader {

bool look_named(const char* name, screen_look& look) {
    const std::string_view n = name ? name : "";
    if (n == "plain") look = screen_look::plain;
    else if (n == "crt") look = screen_look::crt;
    else return false;
    return true;
}

bool crt_fits(int output_height) { return output_height >= crt_least_rows_per_line * crt_scan_lines; }

double srgb_to_linear(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

namespace {

double mask_mean() { return (1 + (crt_mask_other * (crt_mask_period - 1))) / crt_mask_period; }

double normal_cdf(double x) { return 0.5 * (1 + std::erf(x / std::sqrt(2.0))); }

// The light a scan line centred at centre (in rows) of linear level v puts on row y, in units of v:
// the beam's Gaussian integrated over the row, so each line's light sums to v * pitch, the plain look's.
double line_light(double v, double pitch, double centre, int y) {
    const double sigma = pitch * (crt_beam_dark + crt_beam_bloom * v);
    return v * pitch * (normal_cdf((y + 1 - centre) / sigma) - normal_cdf((y - centre) / sigma));
}

std::uint8_t encode(double linear) {
    return static_cast<std::uint8_t>(std::lround(255 * linear_to_srgb(std::clamp(linear, 0.0, 1.0))));
}

crt_light_table light_table(const std::array<float, 256>& decode, double pitch, double centre, int y) {
    crt_light_table light{};
    for (int level = 0; level < 256; ++level)
        light[static_cast<std::size_t>(level)] = static_cast<std::uint16_t>(
            std::lround(crt_light_one * line_light(decode[static_cast<std::size_t>(level)], pitch, centre, y)));
    return light;
}

}  // namespace

crt_scaler make_crt(int source_width, int source_height, int output_width, int output_height, int red_lane) {
    crt_scaler s;
    s.source_width = source_width;
    s.source_height = source_height;
    s.output_width = output_width;
    s.output_height = output_height;
    s.red_lane = red_lane == 0 ? 0 : 2;  // 0x00BBGGRR or 0x00RRGGBB
    s.columns = taps_for(source_width, output_width);
    for (int level = 0; level < 256; ++level) s.decode[static_cast<std::size_t>(level)] = static_cast<float>(srgb_to_linear(level / 255.0));
    s.encode_12bit.resize(4096);
    for (int i = 0; i < 4096; ++i) s.encode_12bit[static_cast<std::size_t>(i)] = encode(i / 4095.0);

    const double pitch = static_cast<double>(output_height) / crt_scan_lines;
    const int lines_a_row = std::max(crt_scan_lines / std::max(source_height, 1), 1);
    auto source_of = [&](int line) { return std::min(line / lines_a_row, source_height - 1); };
    // A line's light on a row depends only on the row's distance from its centre: exactly
    // 2 * crt_scan_lines * y - (2 * line + 1) * output_height, in 1 / (2 * crt_scan_lines) rows.
    // Rows at the same distances share a table; no_line in a key stands for no second line.
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t> made;
    auto distance = [&](int y, int line) {
        return 2 * crt_scan_lines * static_cast<std::int64_t>(y) - (2 * static_cast<std::int64_t>(line) + 1) * output_height;
    };
    constexpr std::int64_t no_line = INT64_MIN;
    auto table_for = [&](int y, int line, int merged_line) {
        const std::pair key{distance(y, line), merged_line < 0 ? no_line : distance(y, merged_line)};
        const auto found = made.find(key);
        if (found != made.end()) return found->second;
        crt_light_table light = light_table(s.decode, pitch, (line + 0.5) * pitch, y);
        if (merged_line >= 0) {
            const crt_light_table other = light_table(s.decode, pitch, (merged_line + 0.5) * pitch, y);
            for (std::size_t i = 0; i < 256; ++i) light[i] = static_cast<std::uint16_t>(light[i] + other[i]);
        }
        s.lights.push_back(light);
        const auto index = static_cast<std::uint32_t>(s.lights.size() - 1);
        made.emplace(key, index);
        return index;
    };
    s.rows.resize(static_cast<std::size_t>(std::max(output_height, 0)));
    int most_light = 0;
    for (int y = 0; y < output_height; ++y) {
        crt_row& row = s.rows[static_cast<std::size_t>(y)];
        const int above = static_cast<int>(std::floor((y + 0.5) / pitch - 0.5));
        const bool has_above = above >= 0, has_below = above + 1 < crt_scan_lines;
        const int first = has_above ? above : above + 1;
        row.source_a = source_of(first);
        if (has_above && has_below && source_of(above + 1) == row.source_a) {
            row.light_a = table_for(y, above, above + 1);  // both lines show one row: one table
        } else {
            row.light_a = table_for(y, first, -1);
            if (has_above && has_below) {
                row.source_b = source_of(above + 1);
                row.light_b = table_for(y, above + 1, -1);
            }
        }
        most_light = std::max(most_light, s.lights[row.light_a][255] + (row.source_b >= 0 ? s.lights[row.light_b][255] : 0));
    }
    // The grille keeps mask_mean() of the light: the gain gives it back, so a flat field's mean is the plain look's.
    const double gain = 1 / mask_mean();
    s.encode_own.resize(static_cast<std::size_t>(most_light) + 1);
    s.encode_other.resize(static_cast<std::size_t>(most_light) + 1);
    for (int i = 0; i <= most_light; ++i) {
        const double light = gain * i / crt_light_one;
        s.encode_own[static_cast<std::size_t>(i)] = encode(light);
        s.encode_other[static_cast<std::size_t>(i)] = encode(light * crt_mask_other);
    }
    for (auto& r : s.scaled_rows) r.resize(static_cast<std::size_t>(std::max(output_width, 0)));
    return s;
}

namespace {

// A source row across the output, blended in linear light where a column straddles two source pixels.
const std::uint32_t* scaled_row(crt_scaler& s, const std::uint32_t* source, int source_row) {
    const int slot = source_row & 1;
    std::vector<std::uint32_t>& row = s.scaled_rows[slot];
    if (s.scaled_row_source[slot] == source_row) return row.data();
    const std::uint32_t* in = source + static_cast<std::ptrdiff_t>(source_row) * s.source_width;
    const scale_taps& c = s.columns;
    for (int x = 0; x < s.output_width; ++x) {
        const std::uint32_t a = in[c.first[x]];
        if (c.weight[x] == 0) {
            row[x] = a;
            continue;
        }
        const std::uint32_t b = in[c.second[x]];
        const float wb = c.weight[x] / 256.0f, wa = 1 - wb;
        std::uint32_t mixed = a & 0xFF000000u;
        for (int lane = 0; lane < 3; ++lane) {
            const float la = s.decode[(a >> (8 * lane)) & 0xFF], lb = s.decode[(b >> (8 * lane)) & 0xFF];
            const int i = static_cast<int>((la * wa + lb * wb) * 4095 + 0.5f);
            mixed |= static_cast<std::uint32_t>(s.encode_12bit[static_cast<std::size_t>(i)]) << (8 * lane);
        }
        row[x] = mixed;
    }
    s.scaled_row_source[slot] = source_row;
    return row.data();
}

// Which table each lane takes at each column of the grille's period: lane red_lane is under the
// first stripe, green (lane 1) the second, the other the third.
struct grille {
    const std::uint8_t* table[crt_mask_period][3];
};

grille grille_for(const crt_scaler& s) {
    grille g{};
    const int blue_lane = 2 - s.red_lane;
    for (int phase = 0; phase < crt_mask_period; ++phase)
        for (int lane = 0; lane < 3; ++lane) {
            const int stripe_lane = phase == 0 ? s.red_lane : phase == 1 ? 1 : blue_lane;
            g.table[phase][lane] = lane == stripe_lane ? s.encode_own.data() : s.encode_other.data();
        }
    return g;
}

// Neighbouring output pixels mostly show the same source pixels: the three outputs (one a stripe)
// of the last pair looked up are kept, so a run of one colour costs a compare a pixel.
template <bool two_lines>
void draw_row(const crt_light_table& light_a, const crt_light_table& light_b, const grille& g,
              const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, int width) {
    std::uint32_t last_a = 0, last_b = 0, made[crt_mask_period] = {};
    bool have_last = false;
    int phase = 0;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pa = a[x], pb = two_lines ? b[x] : 0;
        if (!have_last || pa != last_a || pb != last_b) {
            for (int p = 0; p < crt_mask_period; ++p) {
                std::uint32_t pixel = pa & 0xFF000000u;
                for (int lane = 0; lane < 3; ++lane) {
                    const int shift = 8 * lane;
                    unsigned light = light_a[(pa >> shift) & 0xFF];
                    if constexpr (two_lines) light += light_b[(pb >> shift) & 0xFF];
                    pixel |= static_cast<std::uint32_t>(g.table[p][lane][light]) << shift;
                }
                made[p] = pixel;
            }
            last_a = pa;
            last_b = pb;
            have_last = true;
        }
        out[x] = made[phase];
        phase = phase == crt_mask_period - 1 ? 0 : phase + 1;
    }
}

}  // namespace

void crt_rows(crt_scaler& s, const std::uint32_t* source, std::uint32_t* output, std::ptrdiff_t output_pitch_pixels,
              int first_row, int last_row) {
    s.scaled_row_source[0] = s.scaled_row_source[1] = -1;  // the source may have changed
    const grille g = grille_for(s);
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, s.output_height - 1);
    for (int y = first_row; y <= last_row; ++y) {
        const crt_row& row = s.rows[static_cast<std::size_t>(y)];
        std::uint32_t* out = output + static_cast<std::ptrdiff_t>(y) * output_pitch_pixels;
        const std::uint32_t* a = scaled_row(s, source, row.source_a);
        const crt_light_table& light_a = s.lights[row.light_a];
        if (row.source_b < 0) {
            draw_row<false>(light_a, light_a, g, a, nullptr, out, s.output_width);
        } else {
            const std::uint32_t* b = scaled_row(s, source, row.source_b);
            draw_row<true>(light_a, s.lights[row.light_b], g, a, b, out, s.output_width);
        }
    }
}

std::pair<int, int> crt_output_rows_showing(const crt_scaler& s, int top, int bottom) {
    int first = -1, last = -1;
    for (int y = 0; y < s.output_height; ++y) {
        const crt_row& row = s.rows[static_cast<std::size_t>(y)];
        const bool shows = (row.source_a >= top && row.source_a <= bottom) ||
                           (row.source_b >= 0 && row.source_b >= top && row.source_b <= bottom);
        if (!shows) continue;
        if (first < 0) first = y;
        last = y;
    }
    return first < 0 ? std::pair{1, 0} : std::pair{first, last};
}

}  // namespace loader
