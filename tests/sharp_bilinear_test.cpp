#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "sharp_bilinear.hpp"

namespace loader {
namespace {

int lane(std::uint32_t v, int i) { return static_cast<int>((v >> (8 * i)) & 0xFF); }

// Plainly, pixel by pixel: enlarge by the whole numbers with nearest sampling, then
// sample that bilinearly at each output pixel's centre, clamped at the edges.
std::vector<std::uint32_t> reference_scale(const std::vector<std::uint32_t>& source, int sw, int sh, int ow, int oh) {
    const int kx = sharp_prescale(ow, sw), ky = sharp_prescale(oh, sh);
    const int pw = sw * kx, ph = sh * ky;
    auto big = [&](int x, int y) { return source[static_cast<std::size_t>((y / ky) * sw + x / kx)]; };
    auto axis = [](int i, int out, int big_size, int& j0, int& j1, double& f) {
        const double p = (i + 0.5) * big_size / out - 0.5;
        if (p <= 0) {
            j0 = j1 = 0;
            f = 0;
            return;
        }
        j0 = std::min(static_cast<int>(std::floor(p)), big_size - 1);
        j1 = std::min(j0 + 1, big_size - 1);
        f = p - std::floor(p);
    };
    std::vector<std::uint32_t> out(static_cast<std::size_t>(ow * oh));
    for (int y = 0; y < oh; ++y) {
        int y0, y1;
        double fy;
        axis(y, oh, ph, y0, y1, fy);
        for (int x = 0; x < ow; ++x) {
            int x0, x1;
            double fx;
            axis(x, ow, pw, x0, x1, fx);
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const double top = lane(big(x0, y0), i) * (1 - fx) + lane(big(x1, y0), i) * fx;
                const double bottom = lane(big(x0, y1), i) * (1 - fx) + lane(big(x1, y1), i) * fx;
                v |= static_cast<std::uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << (8 * i);
            }
            out[static_cast<std::size_t>(y * ow + x)] = v;
        }
    }
    return out;
}

TEST(SharpBilinear, MatchesAPlainPerPixelReferenceAtEverySize) {
    struct size_case {
        int width, height;
    };
    const size_case sizes[] = {{320, 240}, {640, 480}, {1092, 819}, {1366, 768}, {1920, 1080}, {3840, 2160},
                               {333, 251}, {1001, 7},  {7, 5},      {1, 1},      {100, 75}};
    std::mt19937 random(7);
    std::vector<std::uint32_t> source(320 * 200);
    for (std::uint32_t& p : source) p = random();
    for (const size_case& c : sizes) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        sharp_bilinear_scaler s = make_sharp_bilinear(320, 200, c.width, c.height);
        // A pitch wider than a row, as window surfaces have.
        const int pitch = c.width + 3;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch * c.height), 0xDEADBEEF);
        scale_picture(s, source.data(), out.data(), pitch);
        const std::vector<std::uint32_t> expected = reference_scale(source, 320, 200, c.width, c.height);
        int worst = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                for (int i = 0; i < 4; ++i)
                    worst = std::max(worst, std::abs(lane(out[static_cast<std::size_t>(y * pitch + x)], i) -
                                                     lane(expected[static_cast<std::size_t>(y * c.width + x)], i)));
            for (int x = c.width; x < pitch; ++x) ASSERT_EQ(out[static_cast<std::size_t>(y * pitch + x)], 0xDEADBEEF);
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(SharpBilinear, RowsAndColumnsComeOutEvenAndOnlyBoundariesBlend) {
    // 1092x819 enlarges 320x200 by 4x5 first: every source pixel shows as a whole
    // run of 3 or 4 columns and 4 rows, with at most one blended pixel between runs.
    const sharp_bilinear_scaler s = make_sharp_bilinear(320, 200, 1092, 819);
    int blended_rows = 0;
    for (int y = 0; y < 819; ++y) blended_rows += s.rows.weight[y] != 0;
    EXPECT_LE(blended_rows, 200);
    for (int y = 1; y < 819; ++y) EXPECT_LE(s.rows.first[y] - s.rows.first[y - 1], 1);
    for (int x = 0; x < 1092; ++x) EXPECT_TRUE(s.columns.second[x] == s.columns.first[x] || s.columns.second[x] == s.columns.first[x] + 1);
}

TEST(SharpBilinear, ChangedSourceRowsMapToTheOutputRowsShowingThem) {
    const sharp_bilinear_scaler s = make_sharp_bilinear(320, 200, 1092, 819);
    const auto [first, last] = output_rows_showing(s, 191, 199);
    // Row 191 starts at 191 * 819 / 200 = 782.2: the blended row above it shows it too.
    EXPECT_EQ(first, 782);
    EXPECT_EQ(last, 818);
    const auto none = output_rows_showing(s, 300, 301);
    EXPECT_GT(none.first, none.second);
    // Rescaling only those rows gives what a whole rescale gives.
    std::vector<std::uint32_t> before(320 * 200, 0x00102030), after = before;
    for (int x = 0; x < 320; ++x) after[static_cast<std::size_t>(195 * 320 + x)] = 0x00FFFFFF;
    sharp_bilinear_scaler partial = s, whole = s;
    std::vector<std::uint32_t> a(1092 * 819), b(1092 * 819);
    scale_picture(partial, before.data(), a.data(), 1092);
    const auto [top, bottom] = output_rows_showing(partial, 195, 195);
    scale_rows(partial, after.data(), a.data(), 1092, top, bottom);
    scale_picture(whole, after.data(), b.data(), 1092);
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace loader
