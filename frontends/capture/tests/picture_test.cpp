#include <gtest/gtest.h>

#include "display_ops.hpp"
#include "font_8x8.hpp"
#include "picture.hpp"

namespace loader::capture {

using namespace loader::encoders;
namespace {

picture flat_picture(int width, int height, std::uint8_t index) {
    picture p;
    p.width = width;
    p.height = height;
    p.indices.assign(static_cast<std::size_t>(width * height), index);
    for (int i = 0; i < 256; ++i) p.colours[static_cast<std::size_t>(i)] = static_cast<colour_rgb8>(i * 0x010101);
    return p;
}

void set(picture& p, int x, int y, std::uint8_t index) { p.indices[static_cast<std::size_t>(y * p.width + x)] = index; }

TEST(ChangedRectangle, BoundsExactlyThePixelsWhoseColourChanged) {
    struct rect_case {
        const char* name;
        std::function<void(picture& before, picture& after)> change;
        rectangle expected;
    };
    const rect_case cases[] = {
        {"nothing", [](picture&, picture&) {}, {}},
        {"one pixel", [](picture&, picture& a) { set(a, 5, 7, 9); }, {5, 7, 1, 1}},
        {"two corners", [](picture&, picture& a) { set(a, 0, 0, 9); set(a, 19, 9, 9); }, {0, 0, 20, 10}},
        {"a row", [](picture&, picture& a) { for (int x = 3; x < 8; ++x) set(a, x, 4, 1); }, {3, 4, 5, 1}},
        {"palette only: the pixels showing the entry",
         [](picture& b, picture& a) {
             set(b, 2, 3, 7); set(a, 2, 3, 7); set(b, 12, 6, 7); set(a, 12, 6, 7);
             a.colours[7] = 0xff0000;
         },
         {2, 3, 11, 4}},
        {"other indices, same colours",
         [](picture& b, picture& a) {
             b.colours[200] = a.colours[200] = b.colours[0];
             set(a, 4, 4, 200);
         },
         {}},
    };
    for (const rect_case& c : cases) {
        SCOPED_TRACE(c.name);
        picture before = flat_picture(20, 10, 0), after = flat_picture(20, 10, 0);
        c.change(before, after);
        std::vector<std::uint8_t> flags;
        EXPECT_EQ(changed_rectangle(before, after, &flags), c.expected);
        EXPECT_EQ(same_colours(before, after), c.expected.empty());
        EXPECT_EQ(std::count(flags.begin(), flags.end(), 1) > 0, !c.expected.empty());
    }
}

// A full screen is compared a stretch at a time: a change in any stretch counts, and in the last, partial one.
TEST(ChangedRectangle, SameColoursAcrossAWholeScreen) {
    const picture before = flat_picture(321, 200, 0);
    const std::pair<int, int> places[] = {{0, 0}, {300, 100}, {320, 199}};
    for (const auto& [x, y] : places) {
        picture after = before;
        set(after, x, y, 9);
        EXPECT_FALSE(same_colours(before, after)) << x << "," << y;
        // Another index of the same colour, in one palette and across two.
        picture before_too = before;
        before_too.colours[9] = after.colours[9] = after.colours[0];
        EXPECT_TRUE(same_colours(before_too, after)) << x << "," << y;
        EXPECT_TRUE(same_colours(before, after)) << x << "," << y;
    }
}

TEST(Scaling, FourThreeAtEveryScaleByNearestPixelCentres) {
    for (int scale = 1; scale <= 8; ++scale) {
        SCOPED_TRACE(scale);
        const output_size size = output_size_at_scale(scale);
        EXPECT_EQ(size.width, 320 * scale);
        EXPECT_EQ(size.height, 240 * scale);
        const scale_maps graphics = maps_for(320, 200, size);
        // Every source column shows N times, every source row 6N/5 times on average, none skipped.
        for (int x = 0; x < size.width; ++x) EXPECT_EQ(graphics.source_x[static_cast<std::size_t>(x)], x / scale);
        std::vector<int> row_count(200, 0);
        for (int y : graphics.source_y) row_count[static_cast<std::size_t>(y)]++;
        for (int count : row_count) EXPECT_TRUE(count == (6 * scale) / 5 || count == (6 * scale + 4) / 5) << count;
    }
    // The text screen's 640x400 at scale 2: columns one to one, rows 6:5.
    const scale_maps text = maps_for(640, 400, output_size_at_scale(2));
    EXPECT_EQ(text.source_x[639], 639);
    EXPECT_EQ(text.source_y[0], 0);
    EXPECT_EQ(text.source_y[479], 399);
    EXPECT_EQ(nearest_source_positions(4, 2), (std::vector<int>{1, 3}));  // centres, not left edges
}

TEST(Scaling, ASourceRectangleCoversItsOutputPixels) {
    const scale_maps maps = maps_for(320, 200, output_size_at_scale(2));
    EXPECT_EQ(output_rectangle({0, 0, 320, 200}, maps), (rectangle{0, 0, 640, 480}));
    EXPECT_EQ(output_rectangle({10, 0, 1, 1}, maps), (rectangle{20, 0, 2, 2}));  // row 0 shows twice at 12/5
    const rectangle r = output_rectangle({5, 100, 3, 10}, maps);
    for (int y = r.top; y < r.top + r.height; ++y) {
        EXPECT_GE(maps.source_y[static_cast<std::size_t>(y)], 100);
        EXPECT_LE(maps.source_y[static_cast<std::size_t>(y)], 109);
    }
    EXPECT_LT(maps.source_y[static_cast<std::size_t>(r.top - 1)], 100);
    EXPECT_GT(maps.source_y[static_cast<std::size_t>(r.top + r.height)], 109);
}

TEST(Picture, GraphicsScreenInTheExactPaletteTextScreenInDoubledGlyphs) {
    display graphics;
    graphics.mode = video_mode::graphics;
    graphics.palette[3] = {63, 0, 21};
    graphics.pixels[320 * 2 + 1] = 3;
    const picture g = picture_of(graphics);
    EXPECT_EQ(g.width, 320);
    EXPECT_EQ(g.height, 200);
    EXPECT_EQ(g.colour_at(1, 2), 0xff0055u);

    display text;
    text.mode = video_mode::text;
    text.cells[2 * 80 + 5] = {'A', 0x1d};  // light magenta on (ignored) blue
    const picture t = picture_of(text);
    EXPECT_EQ(t.width, 640);
    EXPECT_EQ(t.height, 400);
    EXPECT_EQ(t.colour_count, 16);
    EXPECT_EQ(t.colours[13], rgb8_of(text_colour_rgb(13)));
    const auto& glyph = glyph_rows('A');
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool lit = glyph[static_cast<std::size_t>(y / 2)] & (0x80 >> x);
            EXPECT_EQ(t.indices[static_cast<std::size_t>((2 * 16 + y) * 640 + 5 * 8 + x)], lit ? 13 : 0);
        }
}

// Blank is what the picture would show: nothing lit in any cell, whatever
// the characters' codes and colours; one lit glyph anywhere is not blank.
TEST(Picture, BlankTextScreenIsOneWithoutALitGlyph) {
    display text;
    EXPECT_TRUE(text_screen_is_blank(text));  // as a program starts: spaces
    text.cells[0] = {0, 15};
    text.cells[1] = {255, 15};
    EXPECT_TRUE(text_screen_is_blank(text));  // NUL and 255 are empty glyphs too
    EXPECT_TRUE(picture_of(text).indices == std::vector<std::uint8_t>(640 * 400, 0));
    text.cells[80 * 25 - 1] = {'.', 8};
    EXPECT_FALSE(text_screen_is_blank(text));
}

}  // namespace
}  // namespace loader::capture
