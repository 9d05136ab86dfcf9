#include "saver_picture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>

namespace loader::kodi_saver {

namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;

// RGBA bytes in memory, as GL takes them: the red lane is the lowest byte on a little-endian CPU.
constexpr int red_lane = std::endian::native == std::endian::little ? 0 : 3;

std::uint32_t rgba_of(std::uint32_t rgb) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                   static_cast<std::uint8_t>(rgb), 0xFF};
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, sizeof pixel);
    return pixel;
}

bool same_palette(const display& a, const display& b) {
    return std::memcmp(a.palette.data(), b.palette.data(), sizeof a.palette) == 0;
}

bool same_row(const display& a, const display& b, int row) {
    const std::size_t at = static_cast<std::size_t>(row) * screen_width;
    return std::memcmp(a.pixels.data() + at, b.pixels.data() + at, screen_width) == 0;
}

}  // namespace

void start_due_frames(due_frames& d, const loader_program& program, const loader_program* other,
                      std::int64_t start_time_of_day_cs, int cycle_minutes, double frame_rate_hz) {
    live::start_saver_runs(d.runs, program, start_time_of_day_cs, cycle_minutes, frame_rate_hz);
    if (other) live::alternate_saver_runs(d.runs, *other);
    d.pacer = live::make_frame_pacer(ns_per_second, frame_rate_hz);
    d.have_pending = d.shown_any = false;
}

const display& screen_due(due_frames& d, std::uint64_t now_ns) {
    for (;;) {
        if (!d.have_pending) {
            const live::saver_frame frame = live::next_saver_frame(d.runs);
            d.pending = *frame.screen;
            d.pending_ns = frame.time_ns;
            d.have_pending = true;
        }
        const std::uint64_t deadline_ns = live::frame_deadline_counts(d.pacer, d.pending_ns, now_ns);
        if (d.shown_any && deadline_ns > now_ns) return d.shown;
        std::swap(d.shown, d.pending);
        d.shown_any = true;
        d.have_pending = false;
    }
}

void fit_saver_picture(saver_picture& p, int output_width, int output_height, screen_look asked, bool scale_on_cpu) {
    p.box = live::letterbox_in(output_width, output_height);
    p.look = look_drawn(asked, p.box.height);
    p.scaled_here = p.look == screen_look::crt || scale_on_cpu;
    p.converted.assign(static_cast<std::size_t>(screen_pixels), rgba_of(0));
    p.scaled.clear();
    p.prescale_x = p.prescale_y = 1;
    if (p.scaled_here) {
        if (p.look == screen_look::crt)
            p.crt = make_crt(screen_width, screen_height, p.box.width, p.box.height, red_lane);
        else
            p.scaler = make_sharp_bilinear(screen_width, screen_height, p.box.width, p.box.height);
        p.scaled.assign(static_cast<std::size_t>(p.box.width) * static_cast<std::size_t>(p.box.height), rgba_of(0));
        p.width = p.box.width;
        p.height = p.box.height;
    } else {
        p.width = screen_width;
        p.height = screen_height;
        p.prescale_x = sharp_prescale(p.box.width, screen_width);
        p.prescale_y = sharp_prescale(p.box.height, screen_height);
    }
    p.colours.valid = false;
    p.drawn = false;
}

std::pair<int, int> draw_saver_picture(saver_picture& p, const display& screen) {
    if (p.box.width <= 0 || p.box.height <= 0) return {1, 0};
    const bool whole = !p.drawn || !same_palette(screen, p.last);
    int top = 0, bottom = screen_height - 1;
    if (!whole) {
        while (top < screen_height && same_row(screen, p.last, top)) ++top;
        if (top == screen_height) return {1, 0};
        while (same_row(screen, p.last, bottom)) --bottom;
    }
    p.colours.valid = p.colours.valid && !whole;
    refresh_palette_cache(p.colours, screen, rgba_of);
    for (std::size_t i = static_cast<std::size_t>(top) * screen_width; i < static_cast<std::size_t>(bottom + 1) * screen_width; ++i)
        p.converted[i] = p.colours.pixels[screen.pixels[i]];
    int first = top, last = bottom;
    if (p.scaled_here && p.look == screen_look::crt) {
        std::tie(first, last) = crt_output_rows_showing(p.crt, top, bottom);
        if (first <= last) crt_rows(p.crt, p.converted.data(), p.scaled.data(), p.box.width, first, last);
    } else if (p.scaled_here) {
        std::tie(first, last) = output_rows_showing(p.scaler, top, bottom);
        if (first <= last) scale_rows(p.scaler, p.converted.data(), p.scaled.data(), p.box.width, first, last);
    }
    std::memcpy(p.last.pixels.data(), screen.pixels.data(), sizeof screen.pixels);
    p.last.palette = screen.palette;
    p.drawn = true;
    return {first, last};
}

}  // namespace loader::kodi_saver
