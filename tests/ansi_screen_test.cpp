// The CP437 ANSI screen: its cells (halves, shades, the colours of the blue
// ramp), EFHC's word against its field, and the .ans bytes of whole runs of
// both loaders: the rules boards and clients need, and a player of the test's
// own that shows the file at its line speed against the run's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ansi_bytes.hpp"
#include "ansi_cells.hpp"
#include "ansi_recording.hpp"
#include "blue_ramp.hpp"
#include "byte_sink.hpp"
#include "colour.hpp"
#include "efhc.hpp"
#include "half_cells.hpp"
#include "logo_mask.hpp"
#include "program_list.hpp"

namespace {

using namespace loader;
using namespace loader::cells;

int channel_of(std::uint32_t rgb, int shift) { return static_cast<int>(rgb >> shift & 0xFF); }

std::uint32_t blue(int level) { return level & 0xFF; }

// --- The cells ---

struct cell_case {
    const char* what;
    std::uint32_t top, bottom;
    bool ice;
    ansi_cell expected;
};

TEST(AnsiCells, HalvesShadesAndColours) {
    const cell_case cases[] = {
        {"black", 0x000000, 0x000000, false, {' ', 0, 0}},
        {"the text screen's blue", 0x0000AA, 0x0000AA, false, {' ', 1, 1}},
        {"bright white is a foreground", 0xFFFFFF, 0xFFFFFF, false, {cp437_full_block, 15, 7}},
        {"bright white, iCE", 0xFFFFFF, 0xFFFFFF, true, {' ', 15, 15}},
        {"a quarter blue", 0x00002B, 0x00002B, false, {cp437_light_shade, 1, 0}},
        {"half blue", 0x000055, 0x000055, false, {cp437_medium_shade, 1, 0}},
        {"three quarters blue", 0x000080, 0x000080, false, {cp437_dark_shade, 1, 0}},
        {"light blue over blue: a shade of 9 on 1", 0x2B2BCA, 0x2B2BCA, false, {cp437_medium_shade, 9, 1}},
        {"white over black", 0xFFFFFF, 0x000000, false, {cp437_upper_half, 15, 0}},
        {"black over white", 0x000000, 0xFFFFFF, false, {cp437_lower_half, 15, 0}},
        {"blue over yellow", 0x0000AA, 0xFFFF55, false, {cp437_lower_half, 14, 1}},
        {"both bright: the lower one dims", 0xFFFFFF, 0x5555FF, false, {cp437_upper_half, 15, 1}},
        {"both bright, iCE", 0xFFFFFF, 0x5555FF, true, {cp437_upper_half, 15, 9}},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ansi_cell_for(c.top, c.bottom, 0, 0, c.ice), c.expected);
        // The place matters only for a dithered fill.
        if (c.expected.character != cp437_upper_half && c.expected.character != cp437_lower_half) {
            EXPECT_EQ(ansi_cell_for(c.top, c.bottom, 5, 3, c.ice), c.expected);
        }
    }
}

// Seen from afar, an 8x8 block of cells of one blue shows that blue, and the blue ramp rises step by step.
TEST(AnsiCells, TheBlueRampShowsItsLevels) {
    double last = -1;
    for (const int level : ramp_blue) {
        const int b = channel_8bit(static_cast<std::uint8_t>(level));
        double sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const half_pair seen = seen_from_afar(ansi_cell_for(blue(b), blue(b), x, y, false));
                // Above the text screen's blue the only brighter blue is light blue, 0x5555FF.
                if (b <= 0xAA) {
                    EXPECT_EQ(seen.top & 0xFFFF00, 0u) << "blue " << b << " shows red or green";
                }
                sum += channel_of(seen.top, 0);
            }
        if (b <= 0xAA) {
            EXPECT_NEAR(sum / 64, b, 8) << "blue " << b;
        }
        EXPECT_GE(sum, last) << "blue " << b;
        last = sum;
    }
}

TEST(AnsiCells, TheTextScreenIsItsOwnCells) {
    display screen;
    screen.mode = video_mode::text;
    const std::string credit = "Mail: a@b @c\xff\x01\x1a";
    for (std::size_t i = 0; i < credit.size(); ++i)
        screen.cells[text_columns + i] = {static_cast<std::uint8_t>(credit[i]), static_cast<std::uint8_t>(i % 16)};
    screen.cursor_row = 3;
    for (const int rows : {24, 25}) {
        ansi_grid grid = blank_ansi_grid(rows);
        draw_ansi_cells(screen, {rows, false}, grid);
        std::string row;
        for (std::size_t i = 0; i < credit.size(); ++i) {
            const ansi_cell& c = grid.cells[ansi_columns + i];
            row += static_cast<char>(c.character);
            EXPECT_EQ(c.foreground, i % 16);
            EXPECT_EQ(c.background, 0);
        }
        // One '@' a screen (boards read '@...@' as codes); no control, no 0xFF.
        EXPECT_EQ(row, "Mail: a@b ac   ");
        EXPECT_EQ(grid.cursor_row, 2);
    }
}

// The picture keeps VGA's shape: the whole 80 columns at 25 rows, 77 at 24, centred.
TEST(AnsiCells, ThePictureKeepsItsShape) {
    EXPECT_EQ(picture_columns(25).first, 0);
    EXPECT_EQ(picture_columns(25).count, 80);
    EXPECT_EQ(picture_columns(24).first, 1);
    EXPECT_EQ(picture_columns(24).count, 77);
}

// --- EFHC's word against its field, as the terminal's colours are held to it ---

// The halves of the 80 x 50 grid at 25 rows, each [x_from, x_to) x [y_from, y_to) of the screen.
struct half_place {
    int column, half_row, x_from, x_to, y_from, y_to;
};

// The first virtual second at which the mean colour of the word's halves stands 8 levels from the
// field's, in 24-bit (each half its own average) and in the ANSI cells seen from afar.
TEST(AnsiCells, TheWordComesOutOfTheFieldAsEarlyAsIn24Bit) {
    constexpr double distinct_distance = 8;
    const half_spans spans = spans_for(ansi_columns, 50);
    std::vector<half_place> logo, field;
    for (int h = 0; h < 50; ++h)
        for (int c = 0; c < ansi_columns; ++c) {
            const half_place p{c, h, spans.x_from[c], spans.x_to[c], spans.y_from[h], spans.y_to[h]};
            // A cell's fill is one colour for both its halves: the word and the field are held
            // where both halves of a cell are of one of them (a blur to the cell, as an eye sees it).
            const int pair = h - h % 2;
            int inside = 0, total = 0;
            for (int y = spans.y_from[pair]; y < spans.y_to[pair + 1]; ++y)
                for (int x = p.x_from; x < p.x_to; ++x) inside += in_logo_mask(x, y), ++total;
            if (inside == total) logo.push_back(p);
            else if (inside == 0 && spans.y_to[pair + 1] <= glow_field_bottom) field.push_back(p);
        }
    ASSERT_GT(logo.size(), 100u);
    ASSERT_GT(field.size(), 2000u);

    std::optional<double> distinct_s[2];
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = 1;
    settings.until_ns = 120'000'000'000;
    settings.sink = [&](const frame_view& frame, key_input&) {
        if (frame.screen.mode != video_mode::graphics) return frame_answer::go_on;
        const std::array<std::uint32_t, 256> rgb = palette_rgb(frame.screen);
        std::vector<std::uint32_t> averages(static_cast<std::size_t>(ansi_columns) * 50);
        for (int h = 0; h < 50; ++h) average_half_row(frame.screen, rgb, spans, h, &averages[h * ansi_columns]);
        ansi_grid grid = blank_ansi_grid(25);
        draw_ansi_cells(frame.screen, {25, false}, grid);
        for (int d = 0; d < 2; ++d) {
            if (distinct_s[d]) continue;
            auto mean_of = [&](const std::vector<half_place>& halves) {
                std::array<double, 3> sum{};
                for (const half_place& p : halves) {
                    std::uint32_t shown = averages[p.half_row * ansi_columns + p.column];
                    if (d == 1) {
                        const half_pair seen = seen_from_afar(grid.cells[(p.half_row / 2) * ansi_columns + p.column]);
                        shown = p.half_row % 2 == 0 ? seen.top : seen.bottom;
                    }
                    for (int i = 0; i < 3; ++i) sum[i] += channel_of(shown, 16 - 8 * i);
                }
                for (double& v : sum) v /= halves.size();
                return sum;
            };
            const auto word = mean_of(logo), rest = mean_of(field);
            const double distance = std::sqrt(std::pow(word[0] - rest[0], 2) + std::pow(word[1] - rest[1], 2) +
                                              std::pow(word[2] - rest[2], 2));
            if (distance >= distinct_distance) distinct_s[d] = frame.time_ns / 1e9;
        }
        return distinct_s[0] && distinct_s[1] ? frame_answer::stop : frame_answer::go_on;
    };
    run_loader(*program_named("EFHC"), std::move(settings));
    ASSERT_TRUE(distinct_s[0]) << "the word never stood out in 24-bit";
    ASSERT_TRUE(distinct_s[1]) << "the word never stood out in ANSI";
    EXPECT_LE(*distinct_s[1], *distinct_s[0]);
    EXPECT_GE(*distinct_s[1], *distinct_s[0] - 10) << "out before the word is there";
    std::printf("the word stands out at %.0f s in ANSI (24-bit: %.0f s)\n", *distinct_s[1], *distinct_s[0]);
}

}  // namespace
