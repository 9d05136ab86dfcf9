// The Kodi saver's CPU half: which frame is due when Kodi asks, and the
// picture redrawn only where the screen changed, the same as drawn whole.
#include <gtest/gtest.h>

#include "program_list.hpp"
#include "saver_picture.hpp"

namespace loader::kodi_saver {
namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;
constexpr std::uint64_t start_ns = 5 * ns_per_second;  // any clock: only differences count

// The frame of the same saver's runs on the screen that long after its first
// (the first comes when the loader enters graphics mode): the latest one by then.
display frame_at(std::int64_t after_first_ns) {
    live::saver_runs runs;
    live::start_saver_runs(runs, *program_named("EFHC"), 1, 20, 60);
    live::saver_frame frame = live::next_saver_frame(runs);
    const std::int64_t until_ns = frame.time_ns + after_first_ns;
    display latest = *frame.screen;
    for (;;) {
        frame = live::next_saver_frame(runs);
        if (frame.time_ns > until_ns) return latest;
        latest = *frame.screen;
    }
}

TEST(KodiSaverFrames, ShowsTheFrameDueWhenKodiDraws) {
    due_frames frames;
    start_due_frames(frames, *program_named("EFHC"), nullptr, 1, 20, 60);
    const display first = screen_due(frames, start_ns);
    EXPECT_EQ(first.pixels, frame_at(0).pixels);
    // Asked again at once: the same frame, nothing run ahead.
    EXPECT_EQ(screen_due(frames, start_ns + 1000).pixels, first.pixels);
    // Drawn irregularly, as a busy Kodi does: always the latest frame due, never one ahead
    // (gaps under live::max_lag_ns; beyond it the run waits, below).
    for (const std::uint64_t at_ms : {16u, 50u, 51u, 200u, 400u, 401u, 600u, 800u, 1000u, 1234u}) {
        const display& shown = screen_due(frames, start_ns + at_ms * 1'000'000);
        EXPECT_EQ(shown.pixels, frame_at(static_cast<std::int64_t>(at_ms) * 1'000'000).pixels) << "at " << at_ms << " ms";
    }
}

TEST(KodiSaverFrames, AStalledKodiCarriesOnWhereItStopped) {
    due_frames frames;
    start_due_frames(frames, *program_named("EFHC"), nullptr, 1, 20, 60);
    for (std::uint64_t at_ns = 0; at_ns <= ns_per_second; at_ns += ns_per_second / 10) screen_due(frames, start_ns + at_ns);
    // Ten seconds without a draw: the run goes on from the next frame, not ten seconds ahead.
    const display& after_stall = screen_due(frames, start_ns + 11 * ns_per_second);
    EXPECT_EQ(after_stall.pixels, frame_at(ns_per_second + 16'666'667).pixels);
}

std::vector<std::uint32_t> pixels_of(const saver_picture& p) {
    const std::uint32_t* pixels = picture_pixels(p);
    return {pixels, pixels + static_cast<std::ptrdiff_t>(p.width) * p.height};
}

std::vector<std::uint32_t> whole_picture(const display& screen, int width, int height, screen_look look,
                                         bool scale_on_cpu) {
    saver_picture p;
    fit_saver_picture(p, width, height, look, scale_on_cpu);
    draw_saver_picture(p, screen);
    return pixels_of(p);
}

TEST(KodiSaverPicture, RedrawsOnlyWhatChangedAndMatchesAWholeDraw) {
    // The plain look is the screen itself, which the GL enlarges by whole numbers first, or on a software
    // rasteriser the box's pixels; the CRT always the box's pixels.
    struct size_case {
        int width, height;
        screen_look look;
        bool scale_on_cpu;
        screen_look drawn;
        int picture_width, picture_height, prescale_x, prescale_y;
    };
    const size_case cases[] = {{1280, 720, screen_look::plain, false, screen_look::plain, 320, 200, 3, 4},
                               {1280, 720, screen_look::plain, true, screen_look::plain, 960, 720, 1, 1},
                               {1920, 1080, screen_look::crt, false, screen_look::crt, 1440, 1080, 1, 1},
                               // Too few rows for the CRT.
                               {1280, 720, screen_look::crt, false, screen_look::plain, 320, 200, 3, 4}};
    const display early = frame_at(2 * ns_per_second), later = frame_at(30 * ns_per_second);
    for (const size_case& c : cases) {
        saver_picture p;
        fit_saver_picture(p, c.width, c.height, c.look, c.scale_on_cpu);
        EXPECT_EQ(p.look, c.drawn);
        EXPECT_EQ(p.box.height, c.height);
        EXPECT_EQ(p.box.width, c.height * 4 / 3);
        EXPECT_EQ(p.width, c.picture_width);
        EXPECT_EQ(p.height, c.picture_height);
        EXPECT_EQ(p.prescale_x, c.prescale_x);
        EXPECT_EQ(p.prescale_y, c.prescale_y);
        const auto [first, last] = draw_saver_picture(p, early);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(last, p.height - 1);
        const auto unchanged = draw_saver_picture(p, early);
        EXPECT_GT(unchanged.first, unchanged.second) << "a still screen is not drawn again";
        draw_saver_picture(p, later);
        EXPECT_EQ(pixels_of(p), whole_picture(later, c.width, c.height, c.look, c.scale_on_cpu));
        // One pixel changed: only the rows showing it.
        display one_pixel = later;
        one_pixel.pixels[100 * screen_width + 10] ^= 1;
        const auto [top, bottom] = draw_saver_picture(p, one_pixel);
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, p.height - 1);
        EXPECT_EQ(pixels_of(p), whole_picture(one_pixel, c.width, c.height, c.look, c.scale_on_cpu));
        // Opaque RGBA bytes, red first.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(picture_pixels(p));
        EXPECT_EQ(bytes[3], 0xFF);
    }
}

}  // namespace
}  // namespace loader::kodi_saver
