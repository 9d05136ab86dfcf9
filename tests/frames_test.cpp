#include <gtest/gtest.h>

#include <bit>

#include "efhc2.hpp"
#include "font_8x8.hpp"
#include "services.hpp"
#include "test_support.hpp"
#include "ticker.hpp"

namespace loader {
namespace {

int glyph_pixel_count(char c) {
    int n = 0;
    for (std::uint8_t row : glyph_rows(static_cast<unsigned char>(c))) n += std::popcount(row);
    return n;
}

int lit_pixels(const display& s, int top, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < screen_width; ++x) n += s.pixels[y * screen_width + x] != 0;
    return n;
}

TEST(Frames, ComeAtTheRateOnTheVirtualTimeline) {
    std::vector<std::int64_t> times;
    machine m = testing::machine_with_frames(100, [&](machine&, const frame_view& f) {
        EXPECT_EQ(f.number, static_cast<std::int64_t>(times.size()));
        times.push_back(f.time_ns);
    });
    delay_steps(m, 1);
    pause_seconds(m, 1);  // frames keep coming during the pause
    ASSERT_GE(times.size(), 94u);
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], static_cast<std::int64_t>(i) * 10'000'000);
}

TEST(Frames, ASlidingCharacterIsWholeInEveryFrame) {
    int frames_with_glyph = 0, frames_total = 0;
    const int glyph = glyph_pixel_count('W');
    machine m = testing::machine_with_frames(70.086, [&](machine&, const frame_view& f) {
        if (f.screen->mode != video_mode::graphics) return;
        frames_total++;
        const int lit = lit_pixels(*f.screen, 190, 199);
        // Before the render the band is black; afterwards the glyph shows whole, never half or twice.
        EXPECT_TRUE(lit == 0 || lit == glyph) << "frame " << f.number << " shows " << lit;
        frames_with_glyph += lit == glyph;
    });
    enter_graphics_mode(m);
    script one_line{{"W"}, "W"};
    ticker_state t = make_ticker(efhc_ticker, one_line, 0, 1);
    t.line = next_script_line(t.reader);
    ticker_step(m, t);
    EXPECT_GT(frames_with_glyph, 10);
    EXPECT_EQ(t.pen, 9);
}

TEST(Frames, AFallingLetterIsWholeInEveryFrameDespiteTheDelayAfterItsErase) {
    int frames_during_fall = 0;
    bool falling = false;
    const int glyph = glyph_pixel_count('K');
    machine m = testing::machine_with_frames(70.086, [&](machine&, const frame_view& f) {
        if (!falling) return;
        frames_during_fall++;
        EXPECT_EQ(lit_pixels(*f.screen, 0, 179), glyph) << "frame " << f.number;
    });
    efhc2_state s;
    efhc2_start_up(m, s);
    seed_random_from_clock(m);
    s.ticker.line = std::string(1, 'K');
    s.ticker.position = 1;
    falling = true;
    efhc2_drop_letter(m, s);
    EXPECT_GT(frames_during_fall, 10);
}

TEST(Frames, ASinkCanStopTheRun) {
    machine m = testing::machine_with_frames(60, [](machine& mm, const frame_view& f) {
        if (f.time_ns >= 2'000'000'000) mm.stop_requested = true;
    });
    EXPECT_EQ(run_program(m, run_efhc2), run_result::stopped);
    EXPECT_FALSE(m.ended);
    EXPECT_LT(m.now_ns, 2'100'000'000);
}

}  // namespace
}  // namespace loader
