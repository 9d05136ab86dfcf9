#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <memory>
#include <string_view>

#include "costs.hpp"
#include "efhc.hpp"
#include "efhc2.hpp"
#include "program_list.hpp"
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
    machine m = testing::machine_with_frames(100, [&](const frame_view& f) {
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
    machine m = testing::machine_with_frames(vga_frame_rate_hz, [&](const frame_view& f) {
        if (f.screen.mode != video_mode::graphics) return;
        frames_total++;
        const int lit = lit_pixels(f.screen, 190, 199);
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
    machine m = testing::machine_with_frames(vga_frame_rate_hz, [&](const frame_view& f) {
        if (!falling) return;
        frames_during_fall++;
        EXPECT_EQ(lit_pixels(f.screen, 0, 179), glyph) << "frame " << f.number;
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

// The pair is a shortcut for two puts: every frame, the clock, the counts and
// the hold come out as the two puts give them, at rates that put frames into
// either put, into the delays, or nowhere, after puts that the pair's first
// put erases, with frames owed, keys going down and the run stopping.
TEST(Frames, APutAndEraseGivesWhatTwoPutsGive) {
    struct seen_frame {
        std::int64_t number, time_ns;
        std::size_t pixels_hash;
        bool operator==(const seen_frame&) const = default;
    };
    struct outcome {
        std::vector<seen_frame> frames;
        std::array<std::uint8_t, screen_pixels> pixels_left;
        std::int64_t now_ns, block_puts, frames_taken;
        std::uint64_t key_downs;
        bool stopped, holding, last_put_valid;
        int frames_owed;
        bool operator==(const outcome&) const = default;
    };
    const auto run = [](double rate_hz, std::int64_t until_after_ns, bool as_pairs) {
        outcome o{};
        run_settings settings;
        settings.frame_rate_hz = rate_hz;
        settings.sink = [&](const frame_view& f, key_input&) {
            const std::string_view pixels(reinterpret_cast<const char*>(f.screen.pixels.data()), screen_pixels);
            o.frames.push_back({f.number, f.time_ns, std::hash<std::string_view>{}(pixels)});
            return frame_answer::go_on;
        };
        settings.keys = {{3'000'123, space_key}, {41'000'000, modifier_key()}};
        // The first put comes after the mode switch and the capture.
        const std::int64_t first_put_ns = cost_ns::mode_switch + cost_ns::block_capture;
        if (until_after_ns != no_end_ns) settings.until_ns = first_put_ns + until_after_ns;
        machine m;
        start_machine(m, std::move(settings));
        enter_graphics_mode(m);
        glyph_block lit = capture_block(m, 0, 0, 7, 8);
        std::fill(lit.pixels.begin(), lit.pixels.end(), std::uint8_t{9});
        const auto put_and_erase = [&](int x, int y) {
            if (as_pairs) {
                xor_block_and_erase(m, lit, x, y);
            } else {
                xor_block(m, lit, x, y);
                xor_block(m, lit, x, y);
            }
        };
        try {
            for (int i = 0; i < 150; ++i) {
                const int x = 315 - i, y = 100 + i % 3;
                switch (i % 6) {
                    case 0: put_and_erase(x, y); break;
                    case 1: put_and_erase(x, y); delay_steps(m, 7); break;
                    case 2: put_and_erase(x, y); break;  // frames owed from the delay
                    case 3: xor_block(m, lit, x, y); put_and_erase(x, y); delay_steps(m, 7); break;  // its first put erases
                    case 4: xor_block(m, lit, x, y); put_and_erase(x + 1, y); break;
                    case 5: plot(m, x, 50, i); put_and_erase(x, y); put_and_erase(x, y); break;
                }
            }
        } catch (const run_stopped&) {
            o.stopped = true;
        }
        o.pixels_left = m.screen.pixels;
        o.now_ns = m.clock.now_ns;
        o.block_puts = m.counts.block_puts;
        o.frames_taken = m.clock.frames_taken;
        o.key_downs = m.keyboard.key_downs;
        o.holding = m.erase.holding;
        o.last_put_valid = m.erase.last_put_valid;
        o.frames_owed = m.erase.frames_owed;
        return o;
    };
    const struct {
        double rate_hz;
        std::int64_t until_after_ns;  // the end comes this long after the first put
    } cases[] = {{0, no_end_ns},       {1, no_end_ns},      {vga_frame_rate_hz, no_end_ns}, {997, no_end_ns},
                 {3'000, no_end_ns},   {0, 900'000},        {vga_frame_rate_hz, 2'945'000},  // just as a pair ends
                 {3'000, 77'777'777}};
    for (const auto& c : cases) {
        const outcome pairs = run(c.rate_hz, c.until_after_ns, true), puts = run(c.rate_hz, c.until_after_ns, false);
        EXPECT_TRUE(pairs == puts) << c.rate_hz << " Hz, until " << c.until_after_ns << ": " << pairs.frames.size()
                                   << " frames against " << puts.frames.size();
        EXPECT_EQ(pairs.stopped, c.until_after_ns != no_end_ns);
    }
}

// A front end may skip rows whose generation stands: every row a frame shows
// changed must have a new one, through every drawing both programs do.
TEST(Frames, ARowThatChangedHasANewGeneration) {
    for (const loader_program& program : all_programs()) {
        SCOPED_TRACE(program.name);
        std::unique_ptr<display> before;
        int rows_changed = 0;
        run_settings settings;
        settings.frame_rate_hz = 500;
        settings.keys = {{40'000'000'000, space_key}};
        settings.sink = [&](const frame_view& f, key_input&) {
            if (before) {
                for (int y = 0; y < screen_height; ++y) {
                    const auto row = f.screen.pixels.begin() + y * screen_width;
                    if (std::equal(row, row + screen_width, before->pixels.begin() + y * screen_width)) continue;
                    rows_changed++;
                    EXPECT_NE(f.screen.row_generation[y], before->row_generation[y]) << "frame " << f.number << " row " << y;
                }
            }
            before = std::make_unique<display>(f.screen);
            return frame_answer::go_on;
        };
        EXPECT_EQ(run_loader(program, std::move(settings)).result, run_result::ended);
        EXPECT_GT(rows_changed, 1000);
    }
}

TEST(Frames, ASinkCanStopTheRun) {
    machine m = testing::machine_with(0, {}, 60, [](const frame_view& f, key_input&) {
        return f.time_ns >= 2'000'000'000 ? frame_answer::stop : frame_answer::go_on;
    });
    EXPECT_EQ(run_program(m, run_efhc2), run_result::stopped);
    EXPECT_FALSE(m.run.ended);
    EXPECT_LT(m.clock.now_ns, 2'100'000'000);
}

// The surface a front end runs programs through.
TEST(RunLoader, KeysFromTheSinkEndTheProgramAndTheLastFrameShowsTheText) {
    struct run_case {
        const char* name;
        std::int64_t key_at_ns;        // the sink presses space at the first frame from here
        bool stop_on_last_frame;
        std::int64_t until_ns;
        run_result expected;
    };
    const run_case cases[] = {
        {"a key from the sink ends it", 3'000'000'000, false, no_end_ns, run_result::ended},
        {"a stop answered to the text screen still stops", 3'000'000'000, true, no_end_ns, run_result::stopped},
        {"until comes first", 3'000'000'000, false, 2'500'000'000, run_result::stopped},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const loader_program& program : all_programs()) {
            SCOPED_TRACE(program.name);
            bool pressed = false, saw_last = false;
            run_settings settings;
            settings.frame_rate_hz = 60;
            settings.until_ns = c.until_ns;
            settings.sink = [&](const frame_view& f, key_input& input) {
                if (f.last) {
                    saw_last = true;
                    EXPECT_EQ(f.screen.mode, video_mode::text);
                    return c.stop_on_last_frame ? frame_answer::stop : frame_answer::go_on;
                }
                EXPECT_LT(f.time_ns, c.until_ns);
                if (!pressed && f.time_ns >= c.key_at_ns) {
                    input.press(space_key);
                    pressed = true;
                }
                return frame_answer::go_on;
            };
            const run_outcome outcome = run_loader(program, std::move(settings));
            EXPECT_EQ(outcome.result, c.expected);
            EXPECT_EQ(saw_last, c.until_ns == no_end_ns);
            if (c.until_ns != no_end_ns) {
                EXPECT_EQ(outcome.end_ns, c.until_ns);
            }
            if (c.expected == run_result::ended) {
                EXPECT_EQ(outcome.exit_status, 0);
                EXPECT_EQ(outcome.final_screen->mode, video_mode::text);
                EXPECT_EQ(outcome.final_screen->cells[0].character, 'E');
            }
        }
    }
}

}  // namespace
}  // namespace loader
