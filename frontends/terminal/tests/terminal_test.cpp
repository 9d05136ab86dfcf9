#include <gtest/gtest.h>
#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "blue_ramp.hpp"
#include "cell_colours.hpp"
#include "cell_fit.hpp"
#include "cell_grid.hpp"
#include "colour.hpp"
#include "efhc.hpp"
#include "efhc2.hpp"
#include "graphics_frames.hpp"
#include "key_bytes.hpp"
#include "logo_mask.hpp"
#include "present_pacer.hpp"
#include "program_list.hpp"
#include "terminal_option.hpp"
#include "terminal_probe.hpp"

namespace loader::terminal {
namespace {

key_event stroke(key k) { return {key_event_kind::keystroke, k}; }

std::vector<key_event> events_of(std::string_view bytes) {
    key_byte_reader reader;
    std::vector<key_event> events;
    reader.feed(bytes, events);
    return events;
}

TEST(KeyBytes, SequencesMakeTheirKeys) {
    struct key_case {
        std::string bytes;
        std::vector<key_event> expected;
    };
    const key_event interrupt{key_event_kind::interrupt, {}};
    const key_event suspend{key_event_kind::suspend, {}};
    const key_case cases[] = {
        {"a", {stroke(character_key('a'))}},
        {"Z7 ", {stroke(character_key('Z')), stroke(character_key('7')), stroke(space_key)}},
        {"\r", {stroke(enter_key)}},
        {"\n", {stroke(enter_key)}},
        {"\t", {stroke(tab_key)}},
        {"\x7f", {stroke(backspace_key)}},
        {"\x08", {stroke(backspace_key)}},
        {"\x03", {interrupt}},
        {"\x1a", {suspend}},
        {"\x1b[A", {stroke(extended_key(scan_code::up))}},
        {"\x1b[B\x1b[C\x1b[D",
         {stroke(extended_key(scan_code::down)), stroke(extended_key(scan_code::right)),
          stroke(extended_key(scan_code::left))}},
        {"\x1bOA", {stroke(extended_key(scan_code::up))}},  // application cursor keys
        {"\x1b[1;5C", {stroke(extended_key(scan_code::right))}},  // Ctrl+Right
        {"\x1bOP", {stroke(function_key(1))}},
        {"\x1bOS", {stroke(function_key(4))}},
        {"\x1b[15~", {stroke(function_key(5))}},
        {"\x1b[17~", {stroke(function_key(6))}},
        {"\x1b[21~", {stroke(function_key(10))}},
        {"\x1b[24~", {stroke(function_key(12))}},
        {"\x1b[24;2~", {stroke(function_key(12))}},  // Shift+F12
        {"\x1b[[A", {stroke(function_key(1))}},   // the Linux console
        {"\x1b[H\x1b[F", {stroke(extended_key(scan_code::home)), stroke(extended_key(scan_code::end))}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {stroke(extended_key(scan_code::insert)), stroke(extended_key(scan_code::del)),
          stroke(extended_key(scan_code::page_up)), stroke(extended_key(scan_code::page_down))}},
        {"\x1b\x1b", {stroke(escape_key)}},  // the second Esc waits
        {"\x1bx", {stroke(character_key('x'))}},  // Alt+x
        {"\xc3\xa9", {stroke(character_key('?'))}},  // one key for a UTF-8 character
        // Replies and reports are no keys.
        {"\x1b[?62;4c", {}},
        {"\x1b_Gi=31;OK\x1b\\", {}},
        {"\x1b]11;rgb:0000/0000/0000\x07", {}},
        {"\x1b]4;17;rgb:0000/0000/5f5f\x1b\\", {}},  // OSC 4
        {"\x1bP1$r0;48:2::1:2:3m\x1b\\", {}},         // DECRQSS
        {"\x1bP1+r524742=382F382F38\x1b\\\x1bP0+r5463\x1b\\", {}},  // XTGETTCAP
        {"\x1b[I\x1b[O", {}},  // focus in, focus out
        {"\x1b[99~", {}},
        {"\x1b[99999999999999999999~", {}},  // a number too big for any key
        {"\x1b[?62;4cq", {stroke(character_key('q'))}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(events_of(c.bytes), c.expected);
    }
}

TEST(KeyBytes, LoneEscapeWaitsAndSequencesSplitAcrossReadsJoin) {
    key_byte_reader reader;
    std::vector<key_event> events;
    reader.feed("\x1b", events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(reader.holding());
    reader.feed("[", events);
    reader.feed("2", events);
    EXPECT_TRUE(events.empty());
    reader.feed("1~", events);
    EXPECT_EQ(events, std::vector<key_event>{stroke(function_key(10))});
    EXPECT_FALSE(reader.holding());

    events.clear();
    reader.feed("\x1b", events);
    reader.end_wait(events);  // nothing more came: Esc itself
    EXPECT_EQ(events, std::vector<key_event>{stroke(escape_key)});
    EXPECT_FALSE(reader.holding());

    events.clear();
    reader.feed("\x1b[", events);
    reader.end_wait(events);  // a sequence cut short still ends the loader
    EXPECT_EQ(events, std::vector<key_event>{stroke(escape_key)});
}

// Replies over a slow or broken link: split, late, cut short or endless, they are no keys.
TEST(KeyBytes, RepliesThatComeSlowlyAreNoKeys) {
    key_byte_reader reader;
    std::vector<key_event> events;
    reader.feed("\x1bP1$r0;48:2::1:", events);
    EXPECT_TRUE(reader.holding_reply());
    reader.feed("2:3m\x1b", events);
    reader.feed("\\q", events);
    EXPECT_EQ(events, std::vector<key_event>{stroke(character_key('q'))});
    EXPECT_FALSE(reader.holding());

    // Cut short by a long wait: dropped, and its rest, when it comes, skipped.
    events.clear();
    reader.feed("\x1bP1+r5247", events);
    reader.end_wait(events);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(reader.holding_reply());
    reader.feed("42=38\x1b\\x", events);
    reader.feed("\x1bP1+r5463\x1b", events);  // cut between the two bytes of its end
    reader.end_wait(events);
    reader.feed("\\X", events);
    EXPECT_EQ(events, (std::vector<key_event>{stroke(character_key('x')), stroke(character_key('X'))}));

    // A reply that never ends stops being skipped after the next wait.
    events.clear();
    reader.feed("\x1b]4;1;rgb:ffff/", events);
    reader.end_wait(events);
    reader.feed("0000", events);
    reader.end_wait(events);
    reader.feed("y", events);
    EXPECT_EQ(events, std::vector<key_event>{stroke(character_key('y'))});

    // Longer than any reply asked for: not held, skipped to its end.
    events.clear();
    reader.feed("\x1bP" + std::string(longest_reply_bytes, 'q'), events);
    EXPECT_TRUE(events.empty());
    reader.feed(std::string(100'000, 'q') + "\x1b", events);
    EXPECT_TRUE(events.empty());
    reader.feed("\\z", events);
    EXPECT_EQ(events, std::vector<key_event>{stroke(character_key('z'))});

    // DA1's answer split by a long wait, and endless parameters.
    events.clear();
    reader.feed("\x1b[?64;1;2", events);
    EXPECT_TRUE(reader.holding_reply());
    reader.end_wait(events);
    reader.feed(";22cw", events);
    reader.feed("\x1b[" + std::string(longest_reply_bytes * 3, '1'), events);
    reader.feed("~v", events);
    EXPECT_EQ(events, (std::vector<key_event>{stroke(character_key('w')), stroke(character_key('v'))}));

    // Split right after its introducer, a reply is still no key (Alt+Shift+P is lost).
    events.clear();
    reader.feed("\x1bP", events);
    EXPECT_TRUE(reader.holding_reply());
    reader.end_wait(events);
    reader.feed("1$r0m\x1b\\", events);
    EXPECT_TRUE(events.empty());
}

TEST(CellFit, LargestFourByThreeCentred) {
    struct fit_case {
        int columns, rows;
        cell_fit expected;
    };
    const fit_case cases[] = {
        {160, 60, {0, 0, 160, 60}},    // exactly 4:3 in half blocks
        {80, 24, {8, 0, 64, 24}},      // wide: bars left and right
        {200, 50, {33, 0, 133, 50}},
        {80, 60, {0, 15, 80, 30}},     // tall: bars above and below
        {81, 25, {7, 0, 67, 25}},
        {1, 1, {}},                    // too small to show anything
        {0, 24, {}},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        EXPECT_EQ(fit_in_cells(c.columns, c.rows), c.expected);
    }
}

display graphics_screen() {
    display screen;
    screen.mode = video_mode::graphics;
    screen.palette[1] = {63, 0, 0};
    screen.palette[2] = {0, 0, 63};
    return screen;
}

TEST(CellGrid, EachHalfIsTheAverageUnderIt) {
    display screen = graphics_screen();
    // Left half of the screen red, right half blue, and the bottom 100 rows of the red half blue.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) screen.pixels[y * screen_width + x] = x < 160 && y < 100 ? 1 : 2;
    cell_grid grid = blank_grid(4, 2);
    draw_screen_cells(screen, {1, 1, 2, 1}, colour_depth::truecolor, grid);
    EXPECT_EQ(grid.cells[0], cell{});  // outside the fit: left alone
    EXPECT_EQ(grid.cells[4 + 1], (cell{0xFF0000, 0x0000FF}));
    EXPECT_EQ(grid.cells[4 + 2], (cell{0x0000FF, 0x0000FF}));
    EXPECT_EQ(grid.cells[4 + 3], cell{});

    // Two pixels under one half: the rounded mean.
    cell_grid one = blank_grid(320 / 2, 100);
    draw_screen_cells(screen, {0, 0, 160, 100}, colour_depth::truecolor, one);
    screen.pixels[0] = 1;
    screen.pixels[1] = 0;
    draw_screen_cells(screen, {0, 0, 160, 100}, colour_depth::truecolor, one);
    EXPECT_EQ(one.cells[0].top, 0x800000u);

    screen.mode = video_mode::text;  // shown black, as in the window
    draw_screen_cells(screen, {1, 1, 2, 1}, colour_depth::truecolor, grid);
    EXPECT_EQ(grid.cells[4 + 1], (cell{0, 0}));
}

std::uint32_t shown_rgb(std::uint8_t index, colour_depth depth) {
    return depth == colour_depth::colours_256 ? rgb_of_256(index) : rgb_of_16(index);
}

std::uint8_t dithered(std::uint32_t rgb, int x, int y, colour_depth depth) {
    return depth == colour_depth::colours_256 ? dithered_256_colour(rgb, x, y) : dithered_16_colour(rgb, x, y);
}

int channel_of(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

TEST(CellColours, PaletteColoursShowAsThemselvesEverywhere) {
    struct flat_case {
        std::uint32_t rgb;
        colour_depth depth;
        std::uint8_t index;
    };
    const flat_case cases[] = {
        {0x000000, colour_depth::colours_256, 16},  {0xFF0000, colour_depth::colours_256, 196},
        {0x0000FF, colour_depth::colours_256, 21},  {0xFFFFFF, colour_depth::colours_256, 231},
        {0x00005F, colour_depth::colours_256, 17},  {0x5F87AF, colour_depth::colours_256, 16 + 36 * 1 + 6 * 2 + 3},
        {0x808080, colour_depth::colours_256, 244}, {0x080808, colour_depth::colours_256, 232},
        {0x5F5F5F, colour_depth::colours_256, 59},  {0xEEEEEE, colour_depth::colours_256, 255},
        {0x000000, colour_depth::colours_16, 0},    {0x0000AA, colour_depth::colours_16, 4},
        {0x5555FF, colour_depth::colours_16, 12},   {0xAAAAAA, colour_depth::colours_16, 7},
        {0x555555, colour_depth::colours_16, 8},    {0xFFFFFF, colour_depth::colours_16, 15},
    };
    for (const flat_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.rgb << (c.depth == colour_depth::colours_16 ? " in 16" : ""));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(dithered(c.rgb, x, y, c.depth), c.index) << x << "," << y;
        EXPECT_EQ(shown_rgb(c.index, c.depth), c.rgb);
    }
}

// A colour near a level is that level, flat (EFHC's field, no dark dots in it); one between
// two levels dithers between those two and no others (the word rising out of the field).
TEST(CellColours, FlatNearALevelDitheredBetweenItsTwoNeighboursElsewhere) {
    struct levels_case {
        std::uint32_t rgb;
        std::set<std::uint8_t> shown;  // in 256 colours, over an 8x8 block
    };
    const levels_case cases[] = {
        {0x000059, {17}},      // the field at 89: the cube's 95, flat
        {0x000061, {17}},      // and at 97
        {0x00006E, {17, 18}},  // the word's blues: 95 and 135
        {0x000096, {18, 19}},  // 135 and 175
        {0x0000BE, {19, 20}},  // 175 and 215
        {0x0000E6, {20, 21}},  // 215 and 255
        {0x00001E, {16, 17}},  // a letter's edge over black: black and 95
    };
    for (const levels_case& c : cases) {
        std::set<std::uint8_t> shown;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) shown.insert(dithered_256_colour(c.rgb, x, y));
        EXPECT_EQ(shown, c.shown) << std::hex << c.rgb;
    }
}

// Over any 4x4 block of halves the shown mean stays near the colour (within the shade a flat
// zone moves it by, at most a twelfth of the gap between two levels), and the colours keep the
// colour's kind: blues without red or green stay so, greys grey.
TEST(CellColours, DitherKeepsTheMeanAndTheKindOfColour) {
    struct mean_case {
        std::uint32_t rgb;
        colour_depth depth;
        int tolerance;  // per channel, in 8-bit levels
    };
    const mean_case cases[] = {
        {0x000059, colour_depth::colours_256, 6},  // EFHC's field at the start: 95, flat
        {0x000064, colour_depth::colours_256, 7},  // the word a little above it, lifted as the field is
        {0x00001E, colour_depth::colours_256, 2},  // a letter's edge over black
        {0x0000F0, colour_depth::colours_256, 2},
        {0x333333, colour_depth::colours_256, 1},  // EFHC2's floor under a half
        {0x7A7A7A, colour_depth::colours_256, 1},
        {0x2A2A57, colour_depth::colours_256, 2},  // the floor and a letter together
        {0xC81E64, colour_depth::colours_256, 7},
        {0x000059, colour_depth::colours_16, 4},
        {0x000040, colour_depth::colours_16, 4},
        {0x333333, colour_depth::colours_16, 4},
        {0x7F7F7F, colour_depth::colours_16, 4},
    };
    for (const mean_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.rgb << (c.depth == colour_depth::colours_16 ? " in 16" : ""));
        const bool grey = channel_of(c.rgb, 16) == channel_of(c.rgb, 8) && channel_of(c.rgb, 8) == channel_of(c.rgb, 0);
        const bool pure_blue = channel_of(c.rgb, 16) == 0 && channel_of(c.rgb, 8) == 0;
        for (const int shift : {16, 8, 0}) {
          for (const auto& [x0, y0] : {std::pair{3, 5}, std::pair{7, 1}, std::pair{0, 0}, std::pair{4, 4}}) {
            int sum = 0;
            for (int y = y0; y < y0 + 4; ++y)
                for (int x = x0; x < x0 + 4; ++x) {
                    const std::uint32_t shown = shown_rgb(dithered(c.rgb, x, y, c.depth), c.depth);
                    sum += channel_of(shown, shift);
                    const int r = channel_of(shown, 16), g = channel_of(shown, 8), b = channel_of(shown, 0);
                    if (grey) {
                        EXPECT_TRUE(r == g && g == b) << std::hex << shown;
                    }
                    if (pure_blue) {
                        EXPECT_TRUE(r == 0 && g == 0) << std::hex << shown;
                    }
                }
            EXPECT_NEAR(sum / 16.0, channel_of(c.rgb, shift), c.tolerance + 3) << "channel at bit " << shift;
          }
        }
    }
}

// The blue ramp rising shows as a rising mean, however few the colours: the
// word brightens out of the field step by step.
TEST(CellColours, TheBlueRampRisesInEveryDepth) {
    for (const colour_depth depth : {colour_depth::colours_256, colour_depth::colours_16}) {
        double last = -1;
        for (const int blue : ramp_blue) {
            const std::uint32_t rgb = channel_8bit(static_cast<std::uint8_t>(blue));
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const std::uint32_t shown = shown_rgb(dithered(rgb, x, y, depth), depth);
                    sum += 0.0722 * channel_of(shown, 0) + 0.7152 * channel_of(shown, 8) + 0.2126 * channel_of(shown, 16);
                }
            // Flat near a level, so two steps may show alike; never a step down.
            EXPECT_GE(sum, last) << "blue level " << blue << (depth == colour_depth::colours_16 ? " in 16" : "");
            last = sum;
        }
    }
}

TEST(CellColours, AChangedPixelChangesOnlyTheHalfAboveIt) {
    display screen = graphics_screen();
    for (int i = 0; i < 256; ++i) screen.palette[i] = {0, 0, static_cast<std::uint8_t>(22 + i % 42)};
    for (int i = 0; i < screen_pixels; ++i) screen.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    for (const colour_depth depth : {colour_depth::colours_256, colour_depth::colours_16}) {
        cell_grid before = blank_grid(160, 60), after = blank_grid(160, 60);
        draw_screen_cells(screen, {0, 0, 160, 60}, depth, before);
        draw_screen_cells(screen, {0, 0, 160, 60}, depth, after);
        EXPECT_EQ(before.cells, after.cells);  // the same screen, the same cells
        display changed = screen;
        changed.pixels[100 * screen_width + 100] = 200;
        draw_screen_cells(changed, {0, 0, 160, 60}, depth, after);
        int differing = 0;
        for (std::size_t i = 0; i < after.cells.size(); ++i)
            if (!(after.cells[i] == before.cells[i])) {
                ++differing;
                EXPECT_EQ(i, 30u * 160 + 50);  // row 100 of 200 is the top half of cell row 30
            }
        EXPECT_LE(differing, 1);
    }
}

// The halves of a 160x60 picture: pixels [x_from, x_to) x [y_from, y_to) of the screen.
struct half_place {
    int column, half_row, x_from, x_to, y_from, y_to;
};

std::vector<half_place> halves_of_160x60() {
    std::vector<half_place> halves;
    for (int h = 0; h < 120; ++h)
        for (int c = 0; c < 160; ++c)
            halves.push_back({c, h, c * 2, c * 2 + 2, h * screen_height / 120, (h + 1) * screen_height / 120});
    return halves;
}

std::uint32_t half_colour(const cell_grid& grid, const half_place& h) {
    const cell& c = grid.cells[static_cast<std::size_t>(h.half_row / 2) * grid.columns + h.column];
    return h.half_row % 2 == 0 ? c.top : c.bottom;
}

std::uint32_t shown_rgb_in(std::uint32_t colour, colour_depth depth) {
    return depth == colour_depth::truecolor ? colour : shown_rgb(static_cast<std::uint8_t>(colour), depth);
}

constexpr colour_depth all_depths[] = {colour_depth::truecolor, colour_depth::colours_256, colour_depth::colours_16};

std::string depth_name(colour_depth depth) {
    return depth == colour_depth::truecolor ? "24-bit" : depth == colour_depth::colours_256 ? "256 colours" : "16 colours";
}

// EFHC with seed 1 at 160x60 cells: the first virtual second at which the mean
// colour of the word's halves stands a set distance from the field's, in each
// depth; and the field's colours at the moment it does so in 24-bit.
TEST(CellColours, TheWordComesOutOfTheFieldAsEarlyAsIn24Bit) {
    constexpr double distinct_distance = 8;  // 8-bit levels between the two means
    std::vector<half_place> logo, field;
    for (const half_place& h : halves_of_160x60()) {
        bool all_in = true, any_in = false;
        for (int y = h.y_from; y < h.y_to; ++y)
            for (int x = h.x_from; x < h.x_to; ++x) {
                if (in_logo_mask(x, y)) any_in = true;
                else all_in = false;
            }
        if (all_in) logo.push_back(h);
        else if (!any_in && h.y_to <= glow_field_bottom) field.push_back(h);
    }
    ASSERT_GT(logo.size(), 500u);
    ASSERT_GT(field.size(), 10000u);

    std::optional<double> distinct_s[3];
    std::vector<std::vector<std::uint32_t>> field_at_distinct(3);
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = 1;
    settings.until_ns = 120'000'000'000;
    settings.sink = [&](const frame_view& frame, key_input&) {
        if (frame.screen.mode != video_mode::graphics) return frame_answer::go_on;
        for (int d = 0; d < 3; ++d) {
            if (distinct_s[d]) continue;
            cell_grid grid = blank_grid(160, 60);
            draw_screen_cells(frame.screen, {0, 0, 160, 60}, all_depths[d], grid);
            auto mean_of = [&](const std::vector<half_place>& halves) {
                std::array<double, 3> sum{};
                for (const half_place& h : halves) {
                    const std::uint32_t rgb = shown_rgb_in(half_colour(grid, h), all_depths[d]);
                    for (int i = 0; i < 3; ++i) sum[i] += channel_of(rgb, 16 - 8 * i);
                }
                for (double& v : sum) v /= halves.size();
                return sum;
            };
            const auto word = mean_of(logo), rest = mean_of(field);
            const double distance = std::sqrt(std::pow(word[0] - rest[0], 2) + std::pow(word[1] - rest[1], 2) +
                                              std::pow(word[2] - rest[2], 2));
            if (distance >= distinct_distance) distinct_s[d] = frame.time_ns / 1e9;
        }
        if (distinct_s[0] && field_at_distinct[1].empty()) {
            for (int d = 1; d < 3; ++d) {
                cell_grid grid = blank_grid(160, 60);
                draw_screen_cells(frame.screen, {0, 0, 160, 60}, all_depths[d], grid);
                for (const half_place& h : field) field_at_distinct[d].push_back(half_colour(grid, h));
            }
        }
        return distinct_s[0] && distinct_s[1] && distinct_s[2] ? frame_answer::stop : frame_answer::go_on;
    };
    run_loader(*program_named("EFHC"), std::move(settings));
    ASSERT_TRUE(distinct_s[0]) << "the word never stood out in 24-bit";
    for (int d = 1; d < 3; ++d) {
        SCOPED_TRACE(depth_name(all_depths[d]));
        ASSERT_TRUE(distinct_s[d]) << "the word never stood out";
        // No later than in 24-bit (a flat field a shade brighter than the true one must not hold it back).
        EXPECT_LE(*distinct_s[d], *distinct_s[0]) << "24-bit at " << *distinct_s[0] << " s, here at " << *distinct_s[d]
                                                  << " s";
        EXPECT_GE(*distinct_s[d], *distinct_s[0] - 10) << "out before the word is there";
        // No dark dots in the field at 256 colours: black only where the picture is black, and it
        // is not there. (16 colours have no blue near the field's: its blue and black mix there.)
        std::map<std::uint32_t, std::size_t> counts;
        for (const std::uint32_t colour : field_at_distinct[d]) ++counts[colour];
        std::size_t most = 0;
        for (const auto& [colour, count] : counts) most = std::max(most, count);
        if (all_depths[d] == colour_depth::colours_256) {
            EXPECT_EQ(counts.count(16u), 0u) << "black halves in the field";
        }
        ::testing::Test::RecordProperty(depth_name(all_depths[d]) + " field's commonest share",
                                        std::to_string(most * 100 / field.size()) + "%");
        std::printf("%s: the word stands out at %.0f s (24-bit: %.0f s); the field in %zu colours, the commonest %zu%%\n",
                    depth_name(all_depths[d]).c_str(), *distinct_s[d], *distinct_s[0], counts.size(),
                    most * 100 / field.size());
    }
}

// EFHC2 with seed 1: every half above the floor is black or blue (never grey)
// in 256 and 16 colours, and the floor where nothing lies on it grey.
TEST(CellColours, EFHC2sLettersStayBlueAndTheFloorGrey) {
    const std::vector<half_place> halves = halves_of_160x60();
    std::size_t blue_halves = 0, floor_halves = 0;
    std::string wrong;  // the first half out of place
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = 2;
    settings.until_ns = 60'000'000'000;
    settings.sink = [&](const frame_view& frame, key_input&) {
        if (frame.screen.mode != video_mode::graphics) return frame_answer::go_on;
        for (const colour_depth depth : {colour_depth::colours_256, colour_depth::colours_16}) {
            cell_grid grid = blank_grid(160, 60);
            draw_screen_cells(frame.screen, {0, 0, 160, 60}, depth, grid);
            for (const half_place& h : halves) {
                const std::uint32_t rgb = shown_rgb_in(half_colour(grid, h), depth);
                const int r = channel_of(rgb, 16), g = channel_of(rgb, 8), b = channel_of(rgb, 0);
                if (h.y_to <= floor_y) {
                    if (b > 0) ++blue_halves;
                    const bool blue = depth == colour_depth::colours_256 ? r == 0 && g == 0 : r == g && b >= 2 * r;
                    if (!(rgb == 0 || (blue && b > r)) && wrong.empty())
                        wrong = depth_name(depth) + " at " + std::to_string(frame.time_ns / 1e9) + " s: half " +
                                std::to_string(h.column) + "," + std::to_string(h.half_row) + " shows " +
                                std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
                    continue;
                }
                // A floor half over nothing but the floor and black.
                bool bare = h.y_from <= floor_y && floor_y < h.y_to;
                for (int y = h.y_from; y < h.y_to && bare; ++y)
                    for (int x = h.x_from; x < h.x_to; ++x)
                        if (y != floor_y && frame.screen.pixels[y * screen_width + x] != 0) bare = false;
                if (!bare) continue;
                ++floor_halves;
                if (!(r == g && g == b) && wrong.empty())
                    wrong = depth_name(depth) + ": the floor shows " + std::to_string(r) + "," + std::to_string(g) +
                            "," + std::to_string(b);
            }
        }
        return frame_answer::go_on;
    };
    run_loader(*program_named("EFHC2"), std::move(settings));
    EXPECT_EQ(wrong, "");
    EXPECT_GT(blue_halves, 1000u);
    EXPECT_GT(floor_halves, 1000u);
}

TEST(CellGrid, OnlyChangedCellsAreWritten) {
    cell_grid shown = blank_grid(6, 3);
    cell_grid wanted = shown;
    std::string out;
    append_cell_changes(out, shown, wanted, colour_depth::truecolor);
    EXPECT_EQ(out, "");

    wanted.cells[1 * 6 + 2] = {0xFF0000, 0x0000FF};
    wanted.cells[1 * 6 + 3] = {0xFF0000, 0x0000FF};  // same colours: no new SGR
    wanted.cells[1 * 6 + 5] = {0x00FF00, 0x00FF00};  // one colour: a space, background only
    wanted.cells[2 * 6 + 0] = {0x00FF00, 0x00FF00};
    append_cell_changes(out, shown, wanted, colour_depth::truecolor);
    EXPECT_EQ(out,
              "\x1b[2;3H\x1b[38;2;255;0;0;48;2;0;0;255m\xE2\x96\x80\xE2\x96\x80"
              "\x1b[C\x1b[48;2;0;255;0m "
              "\x1b[3;1H ");
    out.clear();
    append_cell_changes(out, shown, wanted, colour_depth::truecolor);
    EXPECT_EQ(out, "");  // shown caught up

    wanted.cells[0] = {17, 231};
    wanted.cells[1 * 6 + 2] = cell{};  // back to the terminal's own colours
    append_cell_changes(out, shown, wanted, colour_depth::colours_256);
    EXPECT_EQ(out, "\x1b[1;1H\x1b[38;5;17;48;5;231m\xE2\x96\x80\x1b[2;3H\x1b[49m ");
}

TEST(CellGrid, SixteenColoursHaveEightBackgrounds) {
    cell_grid shown = blank_grid(5, 1);
    cell_grid wanted = shown;
    wanted.cells[0] = {4, 0};    // dim over dim: the upper half block
    wanted.cells[1] = {4, 12};   // a bright lower half: the lower half block, bright in front
    wanted.cells[2] = {12, 12};  // all bright: a full block
    wanted.cells[3] = {9, 12};   // both bright: the lower half dims
    wanted.cells[4] = {4, 4};    // all dim: a space
    std::string out;
    append_cell_changes(out, shown, wanted, colour_depth::colours_16);
    EXPECT_EQ(out,
              "\x1b[1;1H\x1b[22;34;40m\xE2\x96\x80"
              "\x1b[94;44m\xE2\x96\x84"
              "\xE2\x96\x88"
              "\x1b[91m\xE2\x96\x80"
              " ");
}

TEST(CellGrid, ColourDepthFromTheEnvironment) {
    struct depth_case {
        const char* colorterm;
        const char* term;
        std::optional<colour_depth> depth;
    };
    const depth_case cases[] = {
        {"truecolor", "xterm-256color", colour_depth::truecolor},
        {"24bit", nullptr, colour_depth::truecolor},
        {"truecolor", "linux", colour_depth::truecolor},  // COLORTERM wins
        {nullptr, "linux", colour_depth::colours_16},
        {"", "linux", colour_depth::colours_16},
        {"", "xterm-256color", std::nullopt},  // ask
        {nullptr, nullptr, std::nullopt},
        {"yes", "xterm", std::nullopt},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE(std::string(c.colorterm ? c.colorterm : "(unset)") + " " + (c.term ? c.term : "(unset)"));
        EXPECT_EQ(colour_depth_from_environment(c.colorterm, c.term), c.depth);
    }
}

TEST(Probe, EnvironmentThenReplies) {
    EXPECT_EQ(mode_from_environment({"xterm-256color", "/tmp/tmux-0/default,1,0", nullptr}), terminal_mode::blocks);
    EXPECT_EQ(mode_from_environment({"screen-256color", nullptr, nullptr}), terminal_mode::blocks);
    EXPECT_EQ(mode_from_environment({"xterm", nullptr, "1234.pts-0.host"}), terminal_mode::blocks);
    EXPECT_EQ(mode_from_environment({"linux", nullptr, nullptr}), terminal_mode::blocks);
    EXPECT_EQ(mode_from_environment({"xterm-256color", "", nullptr}), std::nullopt);
    EXPECT_EQ(mode_from_environment({nullptr, nullptr, nullptr}), std::nullopt);

    struct reply_case {
        std::string replies;
        bool answered;
        terminal_mode mode;
    };
    const reply_case cases[] = {
        {"", false, terminal_mode::blocks},
        {"\x1b_Gi=31;OK\x1b\\", false, terminal_mode::kitty},  // the fence is still to come
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true, terminal_mode::kitty},
        {"\x1b[?63;1;2;4;6;9;15;22c", true, terminal_mode::sixel},
        {"\x1b[?4;6c", true, terminal_mode::sixel},
        {"\x1b[?62;22c", true, terminal_mode::blocks},
        {"\x1b[?1;2c", true, terminal_mode::blocks},
        {"\x1b[?64;14;22c", true, terminal_mode::blocks},  // 14 is not 4
        {"\x1b[?62;4", false, terminal_mode::blocks},      // cut short
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.replies));
        EXPECT_EQ(probe_answered(c.replies), c.answered);
        EXPECT_EQ(mode_from_replies(c.replies), c.mode);
    }
}

TEST(Probe, QuestionsEndWithTheFenceAndLeaveNoColourSet) {
    const std::string kitty = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    EXPECT_EQ(probe_query({true, false}), kitty + "\x1b[c");
    const std::string both = probe_query({true, true});
    EXPECT_EQ(both.rfind(kitty, 0), 0u);
    EXPECT_EQ(both.substr(both.size() - 3), "\x1b[c");
    const std::string colours = probe_query({false, true});
    EXPECT_EQ(colours.find("\x1b_G"), std::string::npos);
    const std::size_t set = colours.find("\x1b[48;2;1;2;3m"), asked = colours.find("\x1bP$qm\x1b\\"),
                      reset = colours.find("\x1b[0m");
    EXPECT_LT(set, asked);
    EXPECT_LT(asked, reset);
    EXPECT_NE(colours.find("\x1bP+q524742\x1b\\"), std::string::npos);
    EXPECT_NE(colours.find("\x1bP+q5463\x1b\\"), std::string::npos);
}

TEST(Probe, AnswersThatShowTrueColour) {
    struct colour_case {
        std::string replies;
        bool truecolor;
    };
    const colour_case cases[] = {
        {"", false},                                   // silence
        {"\x1b[?62;22c", false},                       // DA1 alone
        {"\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2;4c", true},  // xterm's direct colour
        {"\x1bP1$r0;48:2:1:2:3m\x1b\\", true},         // kitty, without the colour space
        {"\x1bP1$r48;2;1;2;3m\x1b\\", true},           // semicolons
        {"\x1bP1$r0;48:2:0:1:2:3m\x1b\\", true},       // a colour space id
        {"\x1bP1$r0;48;5;16m\x1b\\", false},           // the nearest palette colour: 256 only
        {"\x1bP1$r0;44m\x1b\\", false},
        {"\x1bP0$r\x1b\\", false},                     // DECRQSS refused
        {"\x1bP1$r0;48;2;1;2;4m\x1b\\", false},        // not the colour set
        {"\x1bP1$r0;48;2;1;2;3", false},               // cut short
        {"\x1bP1$r38;2;1;2;3m\x1b\\", false},          // a foreground was not asked for
        {"\x1bP1+r524742\x1b\\", true},                // XTGETTCAP: RGB
        {"\x1bP1+r5463=\x1b\\", true},                 // Tc
        {"\x1bP1+r524742=382F382F38\x1b\\", true},     // RGB with bits a channel
        {"\x1bP1+r5467\x1b\\", false},                 // another name
        {"\x1bP0+r524742\x1b\\\x1bP0+r5463\x1b\\", false},  // not known
        {"\x1bP1+r52474\x1b\\", false},
        {"\x1b]4;1;rgb:0000/0000/0000\x1b\\\x1bP1$r0m\x1b\\\x1b[?1;2c", false},
    };
    for (const colour_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.replies));
        EXPECT_EQ(truecolor_from_replies(c.replies), c.truecolor);
    }
    EXPECT_TRUE(truecolor_from_tmux_features("256,RGB,title,clipboard\n"));
    EXPECT_TRUE(truecolor_from_tmux_features("RGB\n"));
    EXPECT_FALSE(truecolor_from_tmux_features("256,title,ccolour\n"));
    EXPECT_FALSE(truecolor_from_tmux_features(""));
    EXPECT_FALSE(truecolor_from_tmux_features("no current client\n"));
}

TEST(PresentPacer, ThirtyAFrameAndSlowerWhileTheLinkIsBehind) {
    present_pacer p;
    EXPECT_TRUE(present_due(p, 0));
    note_present(p, 0, 0);
    EXPECT_FALSE(present_due(p, 16'000'000));
    EXPECT_TRUE(present_due(p, 30'000'000));  // a little early is near enough
    note_present(p, 33'000'000, backlog_limit_bytes + 1);
    EXPECT_EQ(p.interval_ns, fastest_present_interval_ns * 2);
    for (int i = 0; i < 10; ++i) note_present(p, 0, 1'000'000);
    EXPECT_EQ(p.interval_ns, slowest_present_interval_ns);
    for (int i = 0; i < 20; ++i) note_present(p, 0, 0);
    EXPECT_EQ(p.interval_ns, fastest_present_interval_ns);
}

TEST(TerminalOption, EnvironmentNamesAMode) {
    EXPECT_EQ(terminal_request_from_environment(nullptr).request, terminal_request{});
    EXPECT_EQ(terminal_request_from_environment("").request, terminal_request{});
    EXPECT_EQ(terminal_request_from_environment("sixel").request, (terminal_request{true, terminal_mode::sixel}));
    EXPECT_EQ(terminal_request_from_environment("auto").request, (terminal_request{true, std::nullopt}));
    EXPECT_EQ(terminal_request_from_environment("vt100").error,
              "LOADER_TERMINAL: \"vt100\" is not blocks, sixel, kitty or auto");
    EXPECT_EQ(colours_from_environment(nullptr).depth, std::nullopt);
    EXPECT_EQ(colours_from_environment("").depth, std::nullopt);
    EXPECT_EQ(colours_from_environment("24bit").depth, colour_depth::truecolor);
    EXPECT_EQ(colours_from_environment("16").depth, colour_depth::colours_16);
    EXPECT_EQ(colours_from_environment("truecolor").error, "LOADER_COLOURS: \"truecolor\" is not 24bit, 256 or 16");
}

// A screen with a pattern every colour of which differs from its neighbours'.
display patterned_screen() {
    display screen;
    screen.mode = video_mode::graphics;
    for (int i = 0; i < 256; ++i) screen.palette[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 4),
                                                      static_cast<std::uint8_t>((i * 7) % 64)};
    for (int i = 0; i < screen_pixels; ++i) screen.pixels[i] = static_cast<std::uint8_t>((i / screen_width) * 3 + i % 7);
    return screen;
}

std::vector<unsigned char> base64_decoded(std::string_view text) {
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : c == '=' ? 0 : -1;
        if (v < 0) continue;
        bits = bits << 6 | v;
        if (++count % 4 == 0) {
            out.push_back(bits >> 16 & 0xFF);
            out.push_back(bits >> 8 & 0xFF);
            out.push_back(bits & 0xFF);
        }
    }
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    out.resize(out.size() - padding);
    return out;
}

TEST(KittyFrame, StreamDecodesToTheScreen) {
    const display screen = patterned_screen();
    const std::string stream = kitty_frame(screen, {8, 2, 64, 24});
    ASSERT_EQ(stream.rfind("\x1b[3;9H\x1b_Ga=T,f=24,o=z,s=320,v=200,i=1,p=1,c=64,r=24,C=1,q=2,m=1;", 0), 0u) << stream.substr(0, 80);
    // Join the chunks' payloads; every chunk but the last says more follows.
    std::string payload;
    std::size_t chunks = 0, at = 0;
    while ((at = stream.find("\x1b_G", at)) != std::string::npos) {
        const std::size_t semicolon = stream.find(';', at);
        const std::size_t end = stream.find("\x1b\\", semicolon);
        const std::string keys = stream.substr(at, semicolon - at);
        ++chunks;
        EXPECT_NE(keys.find(stream.find("\x1b_G", end) == std::string::npos ? "m=0" : "m=1"), std::string::npos);
        EXPECT_LE(end - semicolon - 1, 4096u);
        payload += stream.substr(semicolon + 1, end - semicolon - 1);
        at = end;
    }
    EXPECT_GT(chunks, 1u);
    const std::vector<unsigned char> packed = base64_decoded(payload);
    std::vector<unsigned char> rgb(screen_pixels * 3);
    uLongf size = rgb.size();
    ASSERT_EQ(uncompress(rgb.data(), &size, packed.data(), packed.size()), Z_OK);
    ASSERT_EQ(size, rgb.size());
    for (int i = 0; i < screen_pixels; i += 997) {
        const std::uint32_t c = rgb8_of(screen.palette[screen.pixels[i]]);
        EXPECT_EQ(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2], c) << "pixel " << i;
    }
    EXPECT_EQ(base64_of(reinterpret_cast<const unsigned char*>("ab"), 2), "YWI=");
    EXPECT_EQ(base64_of(reinterpret_cast<const unsigned char*>("abcd"), 4), "YWJjZA==");
}

TEST(SixelFrame, StreamDecodesToTheScreenScaledToFourByThree) {
    const display screen = patterned_screen();
    EXPECT_EQ(sixel_size_for(0, 0), (sixel_size{320, 240}));
    EXPECT_EQ(sixel_size_for(700, 500), (sixel_size{640, 480}));
    EXPECT_EQ(sixel_size_for(1280, 960), (sixel_size{640, 480}));
    EXPECT_EQ(sixel_size_for(639, 960), (sixel_size{320, 240}));
    std::string stream = sixel_frame(screen, {320, 240});
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.rfind("\x1bP", 0), 0u);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_TRUE(SIXEL_SUCCEEDED(sixel_decode_raw(reinterpret_cast<unsigned char*>(stream.data()),
                                                 static_cast<int>(stream.size()), &pixels, &width, &height, &palette,
                                                 &colours, nullptr)));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int index = pixels[y * width + x];
            const std::uint32_t got = palette[index * 3] << 16 | palette[index * 3 + 1] << 8 | palette[index * 3 + 2];
            // Row y shows screen row y * 200 / 240 (every sixth row twice).
            const std::uint32_t expected = rgb8_of(screen.palette[screen.pixels[(y * 200 / 240) * screen_width + x]]);
            // Sixel colours are percentages: each channel within one step of 255/100.
            for (int shift : {16, 8, 0})
                if (std::abs(static_cast<int>(got >> shift & 0xFF) - static_cast<int>(expected >> shift & 0xFF)) > 3) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    free(pixels);
    free(palette);
}

}  // namespace
}  // namespace loader::terminal
