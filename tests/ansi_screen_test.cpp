// The CP437 ANSI screen: its cells (halves, shades, the colours of the blue
// ramp), EFHC's word against its field, and the .ans bytes of whole runs of
// both loaders: the rules boards and clients need, and a player of the test's
// own that shows the file at its line speed against the run's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// Drawn frame over frame, a cell is the one its halves give now, or one that still looks within
// steady_tolerance of them while they move: once they stand still, nothing the picture has left stays.
TEST(AnsiCells, KeptCellsStillLookLikeTheirPixels) {
    for (const char* program : {"EFHC", "EFHC2"}) {
        SCOPED_TRACE(program);
        const half_spans spans = spans_for(ansi_columns, 50);
        ansi_grid grid = blank_ansi_grid(25);
        std::int64_t kept = 0, far = 0, left_behind = 0;
        std::vector<std::uint32_t> last_top(25 * ansi_columns), last_bottom(25 * ansi_columns);
        run_settings settings;
        settings.start_time_of_day_cs = 1;
        settings.frame_rate_hz = vga_frame_rate_hz;
        settings.until_ns = 20'000'000'000;
        settings.sink = [&](const frame_view& frame, key_input&) {
            draw_ansi_cells(frame.screen, {25, false}, grid);
            if (frame.screen.mode != video_mode::graphics) return frame_answer::go_on;
            const std::array<std::uint32_t, 256> rgb = palette_rgb(frame.screen);
            std::array<std::uint32_t, ansi_columns> top{}, bottom{};
            for (int row = 0; row < 25; ++row) {
                average_half_row(frame.screen, rgb, spans, row * 2, top.data());
                average_half_row(frame.screen, rgb, spans, row * 2 + 1, bottom.data());
                for (int c = 0; c < ansi_columns; ++c) {
                    const ansi_cell& cell = grid.cells[row * ansi_columns + c];
                    const bool still = last_top[row * ansi_columns + c] == top[c] && last_bottom[row * ansi_columns + c] == bottom[c];
                    last_top[row * ansi_columns + c] = top[c];
                    last_bottom[row * ansi_columns + c] = bottom[c];
                    if (cell == ansi_cell_for(top[c], bottom[c], c, row, false)) continue;
                    ++kept;
                    left_behind += still;
                    const half_pair seen = seen_from_afar(cell);
                    for (int shift = 0; shift <= 16; shift += 8)
                        far += std::abs(channel_of(seen.top, shift) - channel_of(top[c], shift)) > steady_tolerance ||
                               std::abs(channel_of(seen.bottom, shift) - channel_of(bottom[c], shift)) > steady_tolerance;
                }
            }
            return frame_answer::go_on;
        };
        run_loader(*program_named(program), std::move(settings));
        EXPECT_EQ(far, 0);
        EXPECT_EQ(left_behind, 0) << "cells kept where the picture stands still";
        EXPECT_GT(kept, 0) << "no cell kept: letters sliding by flip cells back and forth";
    }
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
    // Every frame drawn, as the cells keep what still fits them from frame to frame; held once a second.
    settings.frame_rate_hz = vga_frame_rate_hz;
    settings.until_ns = 120'000'000'000;
    ansi_grid grid = blank_ansi_grid(25);
    std::int64_t next_look_ns = 0;
    settings.sink = [&](const frame_view& frame, key_input&) {
        if (frame.screen.mode != video_mode::graphics) return frame_answer::go_on;
        draw_ansi_cells(frame.screen, {25, false}, grid);
        if (frame.time_ns < next_look_ns) return frame_answer::go_on;
        next_look_ns += 1'000'000'000;
        const std::array<std::uint32_t, 256> rgb = palette_rgb(frame.screen);
        std::vector<std::uint32_t> averages(static_cast<std::size_t>(ansi_columns) * 50);
        for (int h = 0; h < 50; ++h) average_half_row(frame.screen, rgb, spans, h, &averages[h * ansi_columns]);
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

// --- Whole runs as .ans files ---

// A player of the bytes a run's .ans holds, as a CP437 ANSI client with
// CTerm's wrapping (the cursor moves on as soon as the last column is
// written): it fails on anything but what the rules allow.
struct ansi_player {
    ansi_options options;
    std::vector<ansi_cell> cells;
    int row = 0, column = 0;
    int foreground = 7, background = 0;
    bool row_placed = false;  // the cursor's row was reached by CUP, not by wrapping
    int at_signs = 0;
    std::string fault;  // the first rule broken

    explicit ansi_player(ansi_options o)
        : options(o), cells(static_cast<std::size_t>(o.rows) * ansi_columns) {}

    void broke(const std::string& what, std::size_t at) {
        if (fault.empty()) fault = what + " at byte " + std::to_string(at);
    }

    // Plays bytes[from, to); returns where it stopped (a sequence is played whole).
    std::size_t play(const std::string& bytes, std::size_t from, std::size_t to) {
        std::size_t i = from;
        while (i < to) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            if (b == 0x1b) {
                i = sequence(bytes, i);
                continue;
            }
            if (b == 0xFF || b == 0x1A || b < 0x20 || b == 0x7F) broke("byte " + std::to_string(b), i);
            if (b == '@' && ++at_signs > 1) broke("a second '@'", i);
            if (!row_placed) broke("a cell on a row not placed with CUP", i);
            if (row >= options.rows) broke("a cell below the rows", i);
            if (row == options.rows - 1 && column == ansi_columns - 1) broke("the bottom-right cell", i);
            if (row < options.rows)
                cells[static_cast<std::size_t>(row) * ansi_columns + column] = {
                    b, static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background)};
            if (++column == ansi_columns) {
                column = 0;
                ++row;
                row_placed = false;
            }
            ++i;
        }
        return i;
    }

    std::size_t sequence(const std::string& bytes, std::size_t at) {
        if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
            broke("ESC without [", at);
            return at + 1;
        }
        std::size_t i = at + 2;
        std::string parameters;
        while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';' || bytes[i] == '?' || bytes[i] == '*'))
            parameters += bytes[i++];
        if (i >= bytes.size()) {
            broke("a sequence cut short", at);
            return i;
        }
        const char final = bytes[i];
        std::vector<int> numbers;
        {
            std::string n;
            for (char c : parameters + ";") {
                if (c == ';') {
                    numbers.push_back(n.empty() ? 0 : std::stoi(n));
                    n.clear();
                } else if (std::isdigit(static_cast<unsigned char>(c))) {
                    n += c;
                }
            }
        }
        const std::string whole = parameters + final;
        if (final == 'm') {
            for (const int n : numbers) {
                if (n == 0) foreground = 7, background = 0;
                else if (n == 1) foreground |= 8;
                else if (n == 5 && options.ice_colours) background |= 8;
                else if (n >= 30 && n <= 37) foreground = (foreground & 8) | ibm_of_ansi(n - 30);
                else if (n >= 40 && n <= 47) background = (background & 8) | ibm_of_ansi(n - 40);
                else broke("SGR " + std::to_string(n), at);
            }
        } else if (final == 'H') {
            row = (numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1;
            column = (numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1;
            if (row >= options.rows || column >= ansi_columns) broke("CUP off the screen", at);
            row_placed = true;
        } else if (final == 'C' || final == 'D') {
            const int by = numbers.empty() || numbers[0] == 0 ? 1 : numbers[0];
            column += final == 'C' ? by : -by;
            if (column >= ansi_columns || column < 0) broke("CUF or CUB off the row", at);
        } else if (whole == "2J") {
            std::fill(cells.begin(), cells.end(), ansi_cell{' ', static_cast<std::uint8_t>(foreground), static_cast<std::uint8_t>(background)});
        } else if (whole == "?25l" || whole == "?25h" || whole == "?7h" ||
                   (options.ice_colours && (whole == "?33h" || whole == "?33l"))) {
        } else if (parameters.size() > 2 && parameters.substr(0, 2) == "0;" && final == 'r' && parameters.back() == '*') {
        } else {
            broke("the sequence " + whole, at);
        }
        return i + 1;
    }

    static int ibm_of_ansi(int n) {
        constexpr int ibm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return ibm[n];
    }

    // The screen as the grid it shows; a space's foreground and a block's background do not show.
    std::vector<ansi_cell> seen() const { return looks(cells); }
    // Blocks by the colours of their two halves: a space or a full block, an upper or a lower half.
    static std::vector<ansi_cell> looks(std::vector<ansi_cell> c) {
        for (ansi_cell& x : c) {
            if (x.character == ' ') x = {cp437_upper_half, x.background, x.background};
            else if (x.character == cp437_full_block) x = {cp437_upper_half, x.foreground, x.foreground};
            else if (x.character == cp437_lower_half) x = {cp437_upper_half, x.background, x.foreground};
        }
        return c;
    }
};

struct run_case {
    const char* program;
    int bps, rows;
    bool ice;
    std::int64_t key_ns = 10'000'000'000;  // then the flash and the closing text
    double rate_hz = vga_frame_rate_hz;
};

// Every frame's grid and where the file stood after it.
struct recorded_frame {
    std::int64_t time_ns;
    std::size_t file_end;
    bool sent, part_sent;  // all its changes, or some rows of them
    std::vector<ansi_cell> grid;
};

struct recorded_run {
    std::string bytes;
    std::vector<recorded_frame> frames;
    std::int64_t end_ns = 0;
};

recorded_run record(const run_case& c) {
    encoders::memory_sink sink;
    encoders::ansi_recording_settings settings;
    settings.screen = {c.rows, c.ice};
    settings.bps = c.bps;
    settings.end_ns = c.key_ns + 10'000'000'000;
    settings.title = "T";
    settings.group = "G";
    settings.date_ccyymmdd = "20270101";
    encoders::ansi_recording ans(sink, settings);
    recorded_run run;
    run_settings rs;
    rs.start_time_of_day_cs = 1;
    rs.frame_rate_hz = c.rate_hz;
    rs.until_ns = settings.end_ns;
    rs.keys.push_back({c.key_ns, character_key(' ')});
    std::string error;
    // The frames' cells as the renderer keeps them, each frame drawn over the one before.
    ansi_grid grid = blank_ansi_grid(c.rows);
    rs.sink = [&](const frame_view& frame, key_input&) {
        const std::int64_t sent_before = ans.frames_sent(), part_before = ans.frames_part_sent();
        EXPECT_TRUE(ans.add_frame(frame.screen, frame.time_ns, error)) << error;
        draw_ansi_cells(frame.screen, settings.screen, grid);
        // The bottom-right cell is never sent.
        std::vector<ansi_cell> cells = grid.cells;
        cells.back() = ansi_cell{};
        run.frames.push_back({frame.time_ns, sink.bytes.size(), ans.frames_sent() > sent_before,
                              ans.frames_part_sent() > part_before, ansi_player::looks(cells)});
        run.end_ns = frame.time_ns;
        return frame_answer::go_on;
    };
    const run_outcome outcome = run_loader(*program_named(c.program), std::move(rs));
    EXPECT_TRUE(ans.finish(outcome.result == run_result::ended, error)) << error;
    run.bytes.assign(sink.bytes.begin(), sink.bytes.end());
    return run;
}

TEST(AnsiRecording, WholeRunsKeepTheRulesAndPlayAtTheirSpeed) {
    const run_case cases[] = {
        {"EFHC", 38400, 25, false},
        {"EFHC2", 38400, 24, false},
        // Long enough that the closing text's bytes, sent after the last frame, are within 5% at 2400.
        {"EFHC", 2400, 25, false, 18'000'000'000, 35},
        {"EFHC2", 0, 25, true, 10'000'000'000, 20},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " at " + std::to_string(c.bps) + " bps, " + std::to_string(c.rows) +
                     " rows" + (c.ice ? ", iCE" : ""));
        const recorded_run run = record(c);
        const std::string& bytes = run.bytes;
        ASSERT_GT(bytes.size(), 129u);

        // The end: 0x1A, then SAUCE naming the rows; the speed set at the start and back at the end.
        const std::string body = bytes.substr(0, bytes.size() - 129);
        EXPECT_EQ(bytes[bytes.size() - 129], '\x1a');
        const std::string sauce = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
        EXPECT_EQ(static_cast<int>(sauce[98]), c.rows == 24 ? 24 : 25);
        EXPECT_EQ(static_cast<std::uint8_t>(sauce[105]) & 1, c.ice ? 1 : 0);
        const std::string speed = "\x1b[0;" + std::to_string(encoders::syncterm_speed_number(c.bps)) + "*r";
        EXPECT_EQ(body.substr(0, speed.size() + 11), speed + "\x1b[0m\x1b[H\x1b[2J");
        const std::size_t reset = body.rfind("\x1b[0;0*r");
        ASSERT_NE(reset, std::string::npos);
        EXPECT_GT(reset, body.size() - 40) << "the speed set back at the end";
        EXPECT_NE(body.find("\x1b[?25h\x1b[?7h", reset - 20), std::string::npos) << "the cursor shown, autowrap on";
        EXPECT_EQ(body.find("\r\n"), std::string::npos);

        // Played whole: the rules hold and the last screen is the run's last frame.
        ansi_player player({c.rows, c.ice});
        std::size_t played = 0, frame_start = 0;
        std::int64_t last_sent_ns = 0, longest_gap_ns = 0, longest_gap_at_ns = 0, sent = 0, late = 0;
        for (const recorded_frame& f : run.frames) {
            if (!f.sent && !f.part_sent) continue;
            const std::vector<ansi_cell> before = player.seen();
            played = player.play(body, played, f.file_end);
            ASSERT_EQ(player.fault, "");
            const std::vector<ansi_cell> now = player.seen();
            if (f.part_sent) {
                // The rows the line carried are the frame's; the rest as they were.
                for (int r = 0; r < c.rows; ++r) {
                    const auto row = [&](const std::vector<ansi_cell>& g) {
                        return std::vector<ansi_cell>(g.begin() + r * ansi_columns, g.begin() + (r + 1) * ansi_columns);
                    };
                    EXPECT_TRUE(row(now) == row(f.grid) || row(now) == row(before))
                        << "row " << r << " after the frame at " << f.time_ns / 1e9 << " s";
                }
            } else {
                EXPECT_EQ(now, f.grid) << "the screen after the frame at " << f.time_ns / 1e9 << " s";
            }
            // At the line's speed this frame's bytes began no later than its time.
            if (c.bps > 0) {
                const double start_s = frame_start * 10.0 / c.bps;
                if (start_s > f.time_ns / 1e9 + 3 * 10.0 / c.bps) ++late;
            }
            if (f.time_ns - last_sent_ns > longest_gap_ns) {
                longest_gap_ns = f.time_ns - last_sent_ns;
                longest_gap_at_ns = f.time_ns;
            }
            last_sent_ns = f.time_ns;
            frame_start = f.file_end;
            ++sent;
        }
        player.play(body, played, body.size());
        ASSERT_EQ(player.fault, "");
        EXPECT_EQ(player.seen(), run.frames.back().grid);
        EXPECT_LE(late, 1) << "frames sent after their time";  // the first, after the opening bytes

        if (c.bps > 0) {
            // The file takes the run's time at its speed, within 5%.
            const double played_s = body.size() * 10.0 / c.bps, run_s = run.end_ns / 1e9;
            EXPECT_NEAR(played_s, run_s, run_s * 0.05);
            // Frames are left out, not queued: the picture moves on at real time.
            EXPECT_LE(longest_gap_ns, c.bps >= 38400 ? 1'000'000'000 : 3'000'000'000) << "until " << longest_gap_at_ns / 1e9 << " s";
            std::printf("%s at %d bps: %lld of %zu frames sent (some in part), the longest wait %.2f s, %.1f KB\n",
                        c.program, c.bps, static_cast<long long>(sent), run.frames.size(), longest_gap_ns / 1e9,
                        bytes.size() / 1e3);
        } else {
            EXPECT_EQ(sent, static_cast<std::int64_t>(run.frames.size()));
        }
    }
}

// The same run, the same bytes.
TEST(AnsiRecording, TheSameRunGivesTheSameBytes) {
    const run_case c{"EFHC2", 9600, 25, false, 3'000'000'000};
    EXPECT_EQ(record(c).bytes, record(c).bytes);
}

TEST(AnsiRecording, SyncTermSpeeds) {
    EXPECT_EQ(encoders::syncterm_speed_number(0), 0);
    EXPECT_EQ(encoders::syncterm_speed_number(300), 1);
    EXPECT_EQ(encoders::syncterm_speed_number(2400), 4);
    EXPECT_EQ(encoders::syncterm_speed_number(14400), 7);   // nearer 19200 than 9600 by ratio
    EXPECT_EQ(encoders::syncterm_speed_number(38400), 8);
    EXPECT_EQ(encoders::syncterm_speed_number(115200), 11);
    EXPECT_EQ(encoders::syncterm_speed_number(1000000), 11);
}

}  // namespace
