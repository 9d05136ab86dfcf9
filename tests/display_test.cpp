#include <gtest/gtest.h>

#include <functional>

#include "display_ops.hpp"
#include "font_8x8.hpp"
#include "test_support.hpp"

namespace loader {
namespace {

using testing::at;
using testing::count_pixels;
using testing::graphics_machine;

TEST(GraphicsMode, StartsBlackWithDefaultPaletteWhiteTextAndHomeCursor) {
    machine m = graphics_machine();
    EXPECT_EQ(count_pixels(m, 0), screen_pixels);
    EXPECT_EQ(m.screen.text_colour, 15);
    EXPECT_EQ(m.screen.cursor_row, 1);
    EXPECT_EQ(m.screen.cursor_column, 1);
    EXPECT_EQ(m.screen.palette, vga_default_palette());
}

TEST(DefaultPalette, MatchesTheVgaBiosTable) {
    const auto& p = vga_default_palette();
    struct entry {
        int index;
        rgb6 rgb;
    };
    const entry known[] = {
        {0, {0, 0, 0}},     {5, {42, 0, 42}},    {8, {21, 21, 21}},  {15, {63, 63, 63}},
        {16, {0, 0, 0}},    {23, {24, 24, 24}},  {31, {63, 63, 63}}, {32, {0, 0, 63}},
        {36, {63, 0, 63}},  {38, {63, 0, 31}},   {40, {63, 0, 0}},   {44, {63, 63, 0}},
        {48, {0, 63, 0}},   {52, {0, 63, 63}},   {55, {0, 16, 63}},  {56, {31, 31, 63}},
        {61, {63, 31, 55}}, {80, {45, 45, 63}},  {104, {0, 0, 28}},  {176, {0, 0, 16}},
        {247, {11, 12, 16}}, {248, {0, 0, 0}},   {255, {0, 0, 0}},
    };
    for (const entry& e : known) EXPECT_EQ(p[e.index], e.rgb) << "entry " << e.index;
}

TEST(FillBox, FarCornerPastTheEdgeIsPulledOntoIt) {
    machine m = graphics_machine();
    fill_box(m, 0, 0, 320, 200, 9);
    EXPECT_EQ(count_pixels(m, 9), screen_pixels);
    fill_box(m, 0, 0, 320, 185, 39);
    EXPECT_EQ(count_pixels(m, 39), 320 * 186);
}

TEST(DrawLine, IsClippedAndIncludesBothEnds) {
    struct line_case {
        int x1, y1, x2, y2, expected_pixels;
    };
    const line_case cases[] = {
        {0, 180, 320, 180, 320},  // one past the right edge
        {0, 5, 8, 5, 9},          // a column wipe row
        {3, 3, 3, 3, 1},
        {10, 0, 10, 199, 200},
        {0, 0, 9, 9, 10},
        {-5, 199, 400, 199, 320},
    };
    for (const line_case& c : cases) {
        machine m = graphics_machine();
        draw_line(m, c.x1, c.y1, c.x2, c.y2, 7);
        EXPECT_EQ(count_pixels(m, 7), c.expected_pixels) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
}

TEST(PlotAndPixelAt, OffTheScreenReadsMinusOneAndWritesNothing) {
    machine m = graphics_machine();
    plot(m, 320, 0, 5);
    plot(m, -1, 0, 5);
    plot(m, 0, 200, 5);
    EXPECT_EQ(count_pixels(m, 0), screen_pixels);
    plot(m, 319, 199, 5);
    EXPECT_EQ(pixel_at(m, 319, 199), 5);
    EXPECT_EQ(pixel_at(m, 320, 0), -1);
    EXPECT_EQ(pixel_at(m, 0, -1), -1);
    EXPECT_EQ(pixel_at(m, 0, 200), -1);
}

TEST(WriteText, PaintsTheWholeCellGlyphInTextColourRestBlack) {
    machine m = graphics_machine();
    fill_box(m, 0, 0, 320, 200, 3);
    set_text_colour(m, 44);
    set_cursor(m, 2, 3);
    write_text(m, "A", false);
    const auto& rows = glyph_rows('A');
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
            EXPECT_EQ(at(m, 16 + dx, 8 + dy), (rows[dy] & (0x80 >> dx)) ? 44 : 0);
    EXPECT_EQ(count_pixels(m, 3), screen_pixels - 64);
    EXPECT_EQ(m.screen.cursor_column, 4);
}

TEST(WriteText, SpaceInTheLastCellBlanksExactlyThatCell) {
    machine m = graphics_machine();
    fill_box(m, 0, 0, 320, 200, 3);
    set_cursor(m, 25, 40);
    write_text(m, " ", false);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            EXPECT_EQ(at(m, x, y), (x >= 312 && y >= 192) ? 0 : 3) << x << "," << y;
}

TEST(WriteText, AfterColumn40TheCursorStaysUntilTheNextCharacter) {
    machine m = graphics_machine();
    set_cursor(m, 3, 40);
    write_text(m, "X", false);
    EXPECT_EQ(m.screen.cursor_row, 3);
    EXPECT_EQ(m.screen.cursor_column, 41);
    write_text(m, "Y", false);  // only now a new row starts
    EXPECT_EQ(m.screen.cursor_row, 4);
    EXPECT_EQ(m.screen.cursor_column, 2);
    write_text(m, "Z", true);
    EXPECT_EQ(m.screen.cursor_row, 5);
    EXPECT_EQ(m.screen.cursor_column, 1);
}

TEST(Blocks, CaptureCopiesCornersIncludedAndXorTwiceRestores) {
    machine m = graphics_machine();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) m.screen.pixels[y * screen_width + x] = static_cast<std::uint8_t>(x * 7 + y);
    const auto before = m.screen.pixels;
    const glyph_block b = capture_block(m, 312, 191, 319, 199);
    EXPECT_EQ(b.width, 8);
    EXPECT_EQ(b.height, 9);
    EXPECT_EQ(b.pixels.front(), static_cast<std::uint8_t>(312 * 7 + 191));
    EXPECT_EQ(b.pixels.back(), static_cast<std::uint8_t>(319 * 7 + 199));
    const int places[][2] = {{0, 0}, {311, 190}, {100, 50}, {316, 197}, {-3, -2}};
    for (const auto& p : places) {
        xor_block(m, b, p[0], p[1]);
        xor_block(m, b, p[0], p[1]);
        EXPECT_EQ(m.screen.pixels, before) << p[0] << "," << p[1];
    }
    // Onto black a put shows the block itself.
    fill_box(m, 0, 0, 320, 200, 0);
    xor_block(m, b, 10, 20);
    EXPECT_EQ(at(m, 10, 20), b.pixels[0]);
    EXPECT_EQ(at(m, 17, 28), b.pixels[71]);
}

// A put partly off any edge changes exactly the on-screen part, for blocks
// narrower and wider than the eight bytes XORed at a time.
TEST(Blocks, XorClipsAtEveryEdgeLikeAPerPixelPut) {
    const int sizes[][2] = {{8, 9}, {13, 5}, {3, 2}, {1, 1}};
    const int places[][2] = {{-5, 10}, {316, 10}, {100, -4}, {100, 197}, {-6, -7}, {315, 196}, {-20, 0}, {0, 300}};
    for (const auto& size : sizes) {
        glyph_block b{size[0], size[1], {}};
        for (int i = 0; i < b.width * b.height; ++i) b.pixels.push_back(static_cast<std::uint8_t>(i * 37 + 1));
        for (const auto& p : places) {
            machine m = graphics_machine();
            for (int i = 0; i < screen_pixels; ++i) m.screen.pixels[i] = static_cast<std::uint8_t>(i * 11);
            auto expected = m.screen.pixels;
            for (int row = 0; row < b.height; ++row)
                for (int column = 0; column < b.width; ++column) {
                    const int x = p[0] + column, y = p[1] + row;
                    if (x >= 0 && x < screen_width && y >= 0 && y < screen_height)
                        expected[y * screen_width + x] ^= b.pixels[row * b.width + column];
                }
            xor_block(m, b, p[0], p[1]);
            EXPECT_EQ(m.screen.pixels, expected) << b.width << "x" << b.height << " at " << p[0] << "," << p[1];
        }
    }
}

TEST(TextMode, IsBlankWithGreyTextAndWritesColouredCells) {
    machine m = graphics_machine();
    enter_text_mode(m);
    EXPECT_EQ(m.screen.mode, video_mode::text);
    EXPECT_EQ(m.screen.text_colour, 7);
    for (const text_cell& c : m.screen.cells) EXPECT_EQ(c, (text_cell{' ', 7}));
    set_text_colour(m, 13);
    write_text(m, "Hi", true);
    write_text(m, "!", false);
    EXPECT_EQ(m.screen.cells[0], (text_cell{'H', 13}));
    EXPECT_EQ(m.screen.cells[1], (text_cell{'i', 13}));
    EXPECT_EQ(m.screen.cells[80], (text_cell{'!', 13}));
    EXPECT_EQ(m.screen.cursor_row, 2);
    EXPECT_EQ(m.screen.cursor_column, 2);
}

// Front ends rebuild their colour tables only when the generation moves: every
// palette change must move it, and nothing else may.
TEST(Palette, EveryChangeAndOnlyAChangeMovesTheGeneration) {
    struct op_case {
        const char* name;
        std::function<void(machine&)> op;
        bool moves;
    };
    const op_case cases[] = {
        {"set_palette_entry", [](machine& m) { set_palette_entry(m, 40, 1, 2, 3); }, true},
        {"enter_graphics_mode", [](machine& m) { enter_graphics_mode(m); }, true},
        {"fill_box", [](machine& m) { fill_box(m, 0, 0, 320, 200, 7); }, false},
        {"plot", [](machine& m) { plot(m, 1, 1, 7); }, false},
        {"write_text", [](machine& m) { write_text(m, "A", false); }, false},
        {"enter_text_mode", [](machine& m) { enter_text_mode(m); }, false},
    };
    for (const op_case& c : cases) {
        machine m = testing::graphics_machine();
        const std::uint64_t before = m.screen.palette_generation;
        c.op(m);
        EXPECT_EQ(m.screen.palette_generation != before, c.moves) << c.name;
    }
}

}  // namespace
}  // namespace loader
