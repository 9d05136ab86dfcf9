// The CRT look held to figures worked out here from the formulas in docs/crt.md,
// written out again with the standard library rather than taken from look/crt.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "crt.hpp"

namespace loader {
namespace {

// docs/crt.md's constants, restated: beam 0.20 + 0.14 v line pitches, grille 3 columns, 0.75 through.
constexpr double sigma_dark = 0.20, sigma_bloom = 0.14, other_stripe = 0.75;
constexpr double gain = 3 / (1 + 2 * other_stripe);

double phi(double x) { return 0.5 * (1 + std::erf(x / std::sqrt(2.0))); }
double to_linear(int level) {
    static const std::vector<double> table = [] {
        std::vector<double> t;
        for (int i = 0; i < 256; ++i) {
            const double e = i / 255.0;
            t.push_back(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table[static_cast<std::size_t>(level)];
}
int to_level(double linear) {
    linear = std::min(std::max(linear, 0.0), 1.0);
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(255 * e));
}

// The light (linear, before gain and grille) that row y of a display height rows tall gets from the
// scan lines of levels[line] (400 of them): the two lines nearest the row's centre.
double row_light(const std::vector<int>& levels, int height, int y) {
    const double pitch = height / 400.0;
    const int above = static_cast<int>(std::floor((y + 0.5) / pitch - 0.5));
    double light = 0;
    for (int line : {above, above + 1}) {
        if (line < 0 || line >= 400) continue;
        const double v = to_linear(levels[static_cast<std::size_t>(line)]);
        const double sigma = pitch * (sigma_dark + sigma_bloom * v), centre = (line + 0.5) * pitch;
        light += v * pitch * (phi((y + 1 - centre) / sigma) - phi((y - centre) / sigma));
    }
    return light;
}

int lane(std::uint32_t pixel, int i) { return static_cast<int>((pixel >> (8 * i)) & 0xFF); }

// A picture of one grey level a row, 3 columns wide (one period of the grille), drawn height rows tall.
std::vector<std::uint32_t> draw(const std::vector<int>& row_levels, int height) {
    std::vector<std::uint32_t> source;
    for (int level : row_levels)
        for (int x = 0; x < 3; ++x) source.push_back(static_cast<std::uint32_t>(level) * 0x010101u);
    crt_scaler s = make_crt(3, static_cast<int>(row_levels.size()), 3, height);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(3 * height));
    crt_picture(s, source.data(), out.data(), 3);
    return out;
}

TEST(Crt, AWhiteRowOverABlackOneGivesTheWorkedProfileAtEachHeight) {
    // The 320x200 screen's first row white, the rest black: scan lines 0 and 1 lit.
    std::vector<int> rows(200, 0);
    rows[0] = 255;
    std::vector<int> lines(400, 0);
    lines[0] = lines[1] = 255;
    for (int height : {1000, 1080, 1200, 1600}) {
        SCOPED_TRACE("height " + std::to_string(height));
        const std::vector<std::uint32_t> out = draw(rows, height);
        for (int y = 0; y < 16; ++y) {
            const double light = row_light(lines, height, y);
            const std::uint32_t red_stripe = out[static_cast<std::size_t>(3 * y)];
            EXPECT_NEAR(lane(red_stripe, 2), to_level(gain * light), 1) << "row " << y;
            EXPECT_NEAR(lane(red_stripe, 1), to_level(gain * other_stripe * light), 1) << "row " << y;
        }
        // Below the lit lines' reach the screen is black.
        EXPECT_EQ(out[static_cast<std::size_t>(3 * 20)], 0u);
    }
}

TEST(Crt, AWhiteLinePeaksOnTheRowAtItsCentreAndTwoAreParted) {
    // The text screen's 400 rows are the lines: lines 10 and 12 white, 11 between them black, at 1080
    // rows (2.7 a line). Line 10's centre is 28.35: row 28 is its brightest, where its own light is
    // 2.7 * (phi(0.65 / 0.918) - phi(-0.35 / 0.918)) = 2.7 * (0.7606 - 0.3516) = 1.104 (sigma 0.34 * 2.7
    // = 0.918 rows), and line 11's (black) adds none.
    std::vector<int> lines(400, 0);
    lines[10] = lines[12] = 255;
    const std::vector<std::uint32_t> out = draw(lines, 1080);
    auto green_of_green_stripe = [&](int y) { return lane(out[static_cast<std::size_t>(3 * y + 1)], 1); };
    int brightest = 0;
    for (int y = 20; y < 32; ++y)
        if (green_of_green_stripe(y) > green_of_green_stripe(brightest)) brightest = y;
    EXPECT_EQ(brightest, 28);
    EXPECT_NEAR(row_light(lines, 1080, 28), 1.104, 0.002);
    EXPECT_EQ(green_of_green_stripe(28), 255);  // 1.47 after the gain: the peak clips
    // Rows 30 and 31 lie between the lines' reach: 2.7 * (phi(2.887) - phi(1.797)) = 0.093 from line 10
    // on row 30, 2.7 * (phi(-1.906) - phi(-2.996)) = 0.073 from line 12 on row 31.
    EXPECT_NEAR(row_light(lines, 1080, 30), 0.093, 0.002);
    EXPECT_NEAR(row_light(lines, 1080, 31), 0.073, 0.002);
    EXPECT_NEAR(green_of_green_stripe(30), to_level(gain * 0.093), 1);
    EXPECT_NEAR(green_of_green_stripe(31), to_level(gain * 0.073), 1);
    EXPECT_LT(green_of_green_stripe(31), 100);  // a dark gap between two white lines
}

TEST(Crt, AFullFieldKeepsThePlainLooksMeanLuminance) {
    // Blue as VGA shows it (0xAA, 0xFF), a lighter blue and white: mean luminance (Rec. 709 weights in
    // linear light) within 10% of the plain look's flat field.
    const std::uint32_t colours[] = {0x0000AA, 0x0000FF, 0x5555FF, 0xFFFFFF};
    for (int height : {1080, 1440}) {
        const int width = height * 4 / 3;
        crt_scaler s = make_crt(320, 200, width, height);
        for (std::uint32_t colour : colours) {
            SCOPED_TRACE(std::to_string(colour) + " at " + std::to_string(height));
            std::vector<std::uint32_t> source(320 * 200, colour), out(static_cast<std::size_t>(width * height));
            crt_picture(s, source.data(), out.data(), width);
            const double weights[] = {0.0722, 0.7152, 0.2126};  // lanes blue, green, red
            double plain = 0, crt = 0;
            for (int i = 0; i < 3; ++i) plain += weights[i] * to_linear(lane(colour, i));
            for (std::uint32_t p : out)
                for (int i = 0; i < 3; ++i) crt += weights[i] * to_linear(lane(p, i));
            crt /= static_cast<double>(out.size());
            EXPECT_NEAR(crt / plain, 1.0, 0.10);
        }
    }
}

TEST(Crt, FallsBackToPlainWhereALineGetsUnderTwoAndAHalfRows) {
    struct height_case {
        int height;
        screen_look drawn;
    };
    const height_case cases[] = {{480, screen_look::plain}, {999, screen_look::plain}, {1000, screen_look::crt},
                                 {1080, screen_look::crt},  {2160, screen_look::crt}};
    for (const height_case& c : cases) {
        EXPECT_EQ(look_drawn(screen_look::crt, c.height), c.drawn) << c.height;
        EXPECT_EQ(look_drawn(screen_look::plain, c.height), screen_look::plain) << c.height;
    }
    screen_look look = screen_look::plain;
    EXPECT_TRUE(look_named("crt", look));
    EXPECT_EQ(look, screen_look::crt);
    EXPECT_TRUE(look_named("plain", look));
    EXPECT_EQ(look, screen_look::plain);
    EXPECT_FALSE(look_named("CRT", look));
    EXPECT_FALSE(look_named("", look));
}

TEST(Crt, TheGrilleRepeatsEveryThreeColumnsWithEachLaneUnderItsStripe) {
    // A grey field: the stripe's own colour bright, the other two at 0.75 of its light.
    struct layout_case {
        int red_lane;
        int lane_under_stripe[3];  // red, green, blue stripes
    };
    const layout_case layouts[] = {{2, {2, 1, 0}}, {0, {0, 1, 2}}};
    for (const layout_case& c : layouts) {
        crt_scaler s = make_crt(320, 200, 1440, 1080, c.red_lane);
        std::vector<std::uint32_t> source(320 * 200, 0x00808080), out(1440 * 1080);
        crt_picture(s, source.data(), out.data(), 1440);
        const std::uint32_t* row = out.data() + 1440 * 40;
        for (int x = 0; x + 3 < 1440; ++x) ASSERT_EQ(row[x], row[x + 3]) << x;
        for (int stripe = 0; stripe < 3; ++stripe) {
            const int own = c.lane_under_stripe[stripe];
            for (int other = 0; other < 3; ++other) {
                if (other == own) continue;
                EXPECT_GT(lane(row[stripe], own), lane(row[stripe], other)) << stripe;
            }
        }
    }
}

TEST(Crt, AChangedRowRedrawsOnlyTheDisplayRowsItReaches) {
    // At 1080 rows, source row k is lines 2k and 2k+1; display row y takes lines
    // floor((y + 0.5) / 2.7 - 0.5) and the next. Row 0 reaches rows 0..6, row 100 rows 539..546.
    crt_scaler s = make_crt(320, 200, 1440, 1080);
    EXPECT_EQ(crt_output_rows_showing(s, 0, 0), (std::pair{0, 6}));
    EXPECT_EQ(crt_output_rows_showing(s, 100, 100), (std::pair{539, 546}));
    EXPECT_EQ(crt_output_rows_showing(s, 199, 199).second, 1079);
    const auto none = crt_output_rows_showing(s, 300, 301);
    EXPECT_GT(none.first, none.second);
    // Redrawing only those rows gives what a whole redraw gives.
    std::vector<std::uint32_t> before(320 * 200, 0x00102030), after = before;
    for (int x = 0; x < 320; ++x) after[static_cast<std::size_t>(100 * 320 + x)] = 0x00FFFFFF;
    std::vector<std::uint32_t> partial(1440 * 1080), whole(1440 * 1080);
    crt_picture(s, before.data(), partial.data(), 1440);
    crt_rows(s, after.data(), partial.data(), 1440, 539, 546);
    crt_picture(s, after.data(), whole.data(), 1440);
    EXPECT_EQ(partial, whole);
}

}  // namespace
}  // namespace loader
