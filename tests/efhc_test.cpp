#include <gtest/gtest.h>

#include "blue_ramp.hpp"
#include "efhc.hpp"
#include "keyboard.hpp"
#include "logo_mask.hpp"
#include "services.hpp"
#include "test_support.hpp"

namespace loader {
namespace {

using testing::at;

TEST(LogoMask, CoversTheFourLettersWithTheirPixelCounts) {
    int per_letter[4] = {}, total = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (in_logo_mask(x, y)) {
                total++;
                ASSERT_TRUE(x >= 65 && x <= 245 && y >= 70 && y <= 130) << x << "," << y;
                ASSERT_EQ((x - 65) % 50 <= 30, true) << "between letters at " << x;
                per_letter[(x - 65) / 50]++;
            }
    EXPECT_EQ(total, 4884);
    EXPECT_EQ(per_letter[0], 1276);
    EXPECT_EQ(per_letter[1], 1056);
    EXPECT_EQ(per_letter[2], 1441);
    EXPECT_EQ(per_letter[3], 1111);
}

TEST(LogoMask, BoundsAreInclusiveAndTheGapsAreOutside) {
    struct point_case {
        int x, y;
        bool inside;
    };
    const point_case cases[] = {
        {65, 70, true},   {75, 100, true},  {95, 130, true},   {245, 130, true}, {185, 100, true},
        {85, 100, true},  {180, 100, true}, {64, 70, false},   {65, 69, false},  {96, 75, false},
        {65, 131, false}, {246, 130, false}, {85, 88, false},  {85, 110, false}, {130, 115, false},
        {180, 90, false}, {180, 110, false}, {235, 100, false}, {105, 100, false}, {155, 75, false},
        {205, 125, false},
    };
    for (const point_case& c : cases) EXPECT_EQ(in_logo_mask(c.x, c.y), c.inside) << c.x << "," << c.y;
}

// The levels a pixel goes through, from the loader's own numbers: the field
// starts at 39 and tops out at 60; the mask adds 5 below 55, else 1 below 59.
TEST(GlowPixel, MaskPixelsRiseBySixOrLessAndNeverPassSixty) {
    struct rise_case {
        int before, after_extra_rise, after_glow_step;
    };
    const rise_case cases[] = {{39, 44, 45}, {54, 59, 60}, {55, 56, 57}, {58, 59, 60}, {59, 59, 60}, {60, 60, 60}};
    for (const rise_case& c : cases) {
        machine m = testing::graphics_machine();
        plot(m, 10, 10, c.before);   // outside the mask
        plot(m, 70, 100, c.before);  // on the E's spine
        ASSERT_TRUE(in_logo_mask(70, 100));
        ASSERT_FALSE(in_logo_mask(10, 10));
        glow_logo_pixel(m, 70, 100);
        glow_logo_pixel(m, 10, 10);
        EXPECT_EQ(at(m, 70, 100), c.after_extra_rise) << c.before;
        EXPECT_EQ(at(m, 10, 10), c.before) << "outside the mask";

        machine stepped = testing::graphics_machine();
        plot(stepped, 70, 100, c.before);
        plot(stepped, 10, 10, c.before);
        glow_pixel(stepped, 70, 100);
        glow_pixel(stepped, 10, 10);
        EXPECT_EQ(at(stepped, 70, 100), c.after_glow_step) << c.before;
        EXPECT_EQ(at(stepped, 10, 10), std::min(c.before + 1, 60)) << c.before;
    }
}

TEST(GlowPixel, MaskPixelsRunThroughSixLevelsAndFieldPixelsThroughAllTwentyTwo) {
    // Hit one mask pixel and one field pixel over and over, as glow steps do.
    machine m = testing::graphics_machine();
    plot(m, 70, 100, 39);
    plot(m, 10, 10, 39);
    std::vector<int> mask_levels{39}, field_levels{39};
    for (int hit = 0; hit < 22; ++hit) {
        glow_pixel(m, 70, 100);
        glow_pixel(m, 10, 10);
        mask_levels.push_back(at(m, 70, 100));
        field_levels.push_back(at(m, 10, 10));
    }
    EXPECT_EQ(std::vector<int>(mask_levels.begin(), mask_levels.begin() + 7),
              (std::vector<int>{39, 45, 51, 57, 59, 60, 60}));
    for (int hit = 0; hit <= 21; ++hit) EXPECT_EQ(field_levels[static_cast<std::size_t>(hit)], 39 + hit);
    EXPECT_EQ(field_levels[22], 60);
}

TEST(Efhc, StartUpDrawsTheFieldAndReadsTheFirstLine) {
    machine m = testing::machine_with(1);
    efhc_state s;
    s.pacing_counter = 9;
    efhc_start_up(m, s);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; x += 7) ASSERT_EQ(at(m, x, y), y <= 185 ? 39 : 0) << x << "," << y;
    EXPECT_EQ(s.ticker.line, efhc_script().lines[0]);
    EXPECT_EQ(s.ticker.position, 0);
    EXPECT_EQ(s.ticker.pen, 1);
    EXPECT_EQ(s.pacing_counter, 0);
    EXPECT_EQ(m.screen.text_colour, 15);
}

TEST(Efhc, TickerStepsComeEvery75GlowStepsOrOneAfterASpace) {
    machine m = testing::machine_with(1);
    efhc_state s;
    efhc_start_up(m, s);
    // The first line begins with 8 spaces: ticker steps after glow steps 75, 76, ..., 83.
    std::vector<int> steps_at;
    int last_position = 0;
    for (int glow_step = 1; glow_step <= 83 + 75 * 3; ++glow_step) {
        efhc_glow_step(m, s);
        if (s.ticker.position != last_position) {
            steps_at.push_back(glow_step);
            last_position = s.ticker.position;
        }
    }
    const std::vector<int> expected = {75, 76, 77, 78, 79, 80, 81, 82, 83, 158, 233, 308};
    EXPECT_EQ(steps_at, expected);
    EXPECT_TRUE(m.counts.block_puts > 0);
}

TEST(Efhc, TheFieldOnlyRisesStaysWithinItsRowsAndTheMaskKeepsItsLevels) {
    machine m = testing::machine_with(12345);
    efhc_state s;
    efhc_start_up(m, s);
    for (int i = 0; i < 300'000; ++i) efhc_glow_step(m, s);
    int risen = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const int c = at(m, x, y);
            if (y <= 184) {
                ASSERT_TRUE(c >= 39 && c <= 60) << x << "," << y;
                risen += c > 39;
                if (in_logo_mask(x, y)) {
                    ASSERT_TRUE(c == 39 || c == 45 || c == 51 || c == 57 || c == 59 || c == 60) << c;
                }
            } else if (y == 185) {
                ASSERT_EQ(c, 39) << "row 185 is never stepped, x " << x;
            } else if (y <= 190) {
                ASSERT_EQ(c, 0) << "rows 186-190 stay black, " << x << "," << y;
            }
        }
    EXPECT_GT(risen, 59'200 * 9 / 10);  // about 5 hits a pixel
}

TEST(Efhc, AKeyAlreadyPendingEndsItBeforeAnyGlowStep) {
    const std::int64_t seed = 77;
    machine m = testing::machine_with(seed, {{0, character_key('q')}});
    EXPECT_EQ(run_program(m, run_efhc), run_result::ended);
    // Seeded, but no random value drawn: no glow step was made.
    EXPECT_EQ(m.chance.random_source, std::mt19937_64(seed));
    EXPECT_EQ(m.counts.block_puts, 0);
    EXPECT_EQ(m.screen.mode, video_mode::text);
    EXPECT_TRUE(m.keyboard.pending_keystrokes.empty());
}

TEST(Efhc, TheSameSeedGivesTheSameRun) {
    auto run = [](std::int64_t seed) {
        machine m = testing::machine_with(seed, {{20'000'000'000, space_key}});
        run_program(m, run_efhc);
        return std::pair{m.clock.now_ns, m.counts.block_puts};
    };
    EXPECT_EQ(run(5), run(5));
}

}  // namespace
}  // namespace loader
