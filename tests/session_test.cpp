// The session gives the frames run_loader gives: the committed golden hash
// logs, keys pressed by the host, two sessions at once, and a run stopped
// early (the sanitizer build checks that nothing is left behind); a session
// that cannot start, the host's signal mask and rounding mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cfenv>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include "frame_hash_line.hpp"
#include "program_list.hpp"
#include "session_stack.hpp"

#ifndef LOADER_GOLDEN_DIR
#error "LOADER_GOLDEN_DIR must name tests/golden"
#endif

namespace loader {
namespace {

std::string session_hash_log(const char* program, session_settings settings) {
    const session_handle s = start_session(*program_named(program), std::move(settings));
    std::string log;
    while (const frame_view* f = next_frame(*s)) log += hash_line(*f);
    return log;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr std::int64_t at_s(double seconds) { return static_cast<std::int64_t>(seconds * 1e9 + 0.5); }

struct golden_run {
    const char* file;
    const char* program;
    std::int64_t seed;
    std::vector<scheduled_key> keys;
};

TEST(Session, GivesEveryGoldenRunsFramesByteForByte) {
    const golden_run runs[] = {
        {"efhc-seed1-space8", "EFHC", 1, {{at_s(8), space_key}}},
        {"efhc2-seed7-space6", "EFHC2", 7, {{at_s(6), space_key}}},
        {"efhc-seed1-modifiers-in-pause", "EFHC", 1,
         {{at_s(3.7), modifier_key()}, {at_s(4.0), ctrl_break_key()}, {at_s(6), space_key}}},
    };
    for (const golden_run& run : runs) {
        const std::string expected = read_file(std::string(LOADER_GOLDEN_DIR) + "/" + run.file + ".hashlog");
        ASSERT_FALSE(expected.empty()) << run.file;
        session_settings settings;
        settings.start_time_of_day_cs = run.seed;
        settings.keys = run.keys;
        EXPECT_EQ(session_hash_log(run.program, settings), expected) << run.file;
    }
}

// The host presses keys on the frame after it saw one, as a sink presses them
// on the frame it was handed; the second key falls in the closing flash.
TEST(Session, KeysFromTheHostGoDownAtTheLastFrameAsASinksDo) {
    struct press_at {
        std::int64_t frame;
        key pressed;
    };
    const press_at presses[] = {{90, modifier_key()}, {400, character_key('q')}, {420, enter_key}};
    for (const loader_program& program : all_programs()) {
        std::string from_sink;
        run_settings run;
        run.start_time_of_day_cs = 3;
        run.frame_rate_hz = vga_frame_rate_hz;
        run.sink = [&](const frame_view& f, key_input& input) {
            from_sink += hash_line(f);
            for (const press_at& p : presses)
                if (p.frame == f.number) input.press(p.pressed);
            return frame_answer::go_on;
        };
        const run_outcome by_run = run_loader(program, std::move(run));

        std::string from_session;
        session_settings settings;
        settings.start_time_of_day_cs = 3;
        const session_handle s = start_session(program, settings);
        std::vector<key> pressed;
        while (const frame_view* f = next_frame(*s, pressed)) {
            from_session += hash_line(*f);
            pressed.clear();
            for (const press_at& p : presses)
                if (p.frame == f->number) pressed.push_back(p.pressed);
        }
        EXPECT_EQ(from_session, from_sink) << program.name;
        EXPECT_EQ(session_outcome(*s).result, run_result::ended);
        EXPECT_EQ(session_outcome(*s).end_ns, by_run.end_ns);
        EXPECT_EQ(session_outcome(*s).final_screen->cells, by_run.final_screen->cells);
    }
}

TEST(Session, TwoSessionsTakenInTurnGiveEachItsOwnFrames) {
    session_settings first, second;
    first.start_time_of_day_cs = 1;
    first.until_ns = at_s(20);
    second.start_time_of_day_cs = 7;
    second.until_ns = at_s(20);
    const std::string efhc_alone = session_hash_log("EFHC", first);
    const std::string efhc2_alone = session_hash_log("EFHC2", second);

    const session_handle a = start_session(*program_named("EFHC"), first);
    const session_handle b = start_session(*program_named("EFHC2"), second);
    std::string efhc, efhc2;
    for (bool a_on = true, b_on = true; a_on || b_on;) {
        if (a_on) {
            const frame_view* f = next_frame(*a);
            if ((a_on = f != nullptr)) efhc += hash_line(*f);
        }
        if (b_on) {
            const frame_view* f = next_frame(*b);
            if ((b_on = f != nullptr)) efhc2 += hash_line(*f);
        }
    }
    EXPECT_EQ(efhc, efhc_alone);
    EXPECT_EQ(efhc2, efhc2_alone);
}

std::vector<std::int64_t> frame_times_ns(session_settings settings) {
    const session_handle s = start_session(*program_named("EFHC2"), std::move(settings));
    std::vector<std::int64_t> times;
    while (const frame_view* f = next_frame(*s)) times.push_back(f->time_ns);
    return times;
}

// A host may run with another rounding mode; the run's arithmetic keeps the
// C library's defaults on its own side all the same. Frame 21,575 (rounding
// down) and 35,043 (up, at 500 s) would fall 1 ns early or late.
TEST(Session, IsTheSameWhateverRoundingTheHostRunsWith) {
    session_settings settings;
    settings.start_time_of_day_cs = 7;
    settings.until_ns = at_s(501);
    const std::vector<std::int64_t> expected = frame_times_ns(settings);
    for (const int rounding : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        std::fesetround(rounding);
        const std::vector<std::int64_t> times = frame_times_ns(settings);
        std::fesetround(FE_TONEAREST);
        EXPECT_TRUE(times == expected) << "rounding mode " << rounding;
    }
}

TEST(Session, EndsAtItsUntilTimeAsAStoppedRun) {
    session_settings settings;
    settings.until_ns = at_s(2);
    const session_handle s = start_session(*program_named("EFHC2"), settings);
    std::int64_t frames = 0;
    while (next_frame(*s)) ++frames;
    EXPECT_EQ(frames, 141);  // 0 s up to 2 s at 70.086 Hz
    EXPECT_EQ(session_outcome(*s).result, run_result::stopped);
    EXPECT_EQ(next_frame(*s), nullptr);
}

// Stopped in the middle of a loop, before it starts, or just dropped: the
// stack unwinds and everything is freed (the sanitizer build checks).
TEST(Session, StopsEarlyWhereverTheRunIs) {
    const std::int64_t stop_after_frames[] = {0, 1, 500};
    for (const loader_program& program : all_programs()) {
        for (std::int64_t frames : stop_after_frames) {
            const session_handle s = start_session(program, {});
            for (std::int64_t i = 0; i < frames; ++i) ASSERT_NE(next_frame(*s), nullptr);
            stop_session(*s);
            EXPECT_EQ(session_outcome(*s).result, run_result::stopped) << program.name << " " << frames;
            EXPECT_EQ(next_frame(*s), nullptr);
        }
        const session_handle dropped = start_session(program, {});
        for (int i = 0; i < 300; ++i) next_frame(*dropped);
    }
}

TEST(Session, RefusesARunWithoutFrames) {
    session_settings settings;
    settings.frame_rate_hz = 0;
    EXPECT_THROW(start_session(*program_named("EFHC"), settings), std::invalid_argument);
    const session_handle s = start_session(*program_named("EFHC"), {});
    EXPECT_THROW(set_frame_rate(*s, 0), std::invalid_argument);
}

// A frame's hash line without its number: what it shows and when.
std::string shown_at(const frame_view& f) { return hash_line(f).substr(7); }

// A session at `rate_hz` whose host presses space after the frame at key_ns
// (never on that rate's frames: the run stops at until_ns).
std::vector<std::string> frames_at_rate(const loader_program& program, double rate_hz, std::int64_t key_ns,
                                        std::int64_t until_ns = no_end_ns) {
    session_settings settings;
    settings.start_time_of_day_cs = 4;
    settings.frame_rate_hz = rate_hz;
    settings.until_ns = until_ns;
    const session_handle s = start_session(program, settings);
    std::vector<std::string> frames;
    std::vector<key> pressed;
    while (const frame_view* f = next_frame(*s, pressed)) {
        frames.push_back(shown_at(*f));
        pressed.clear();
        if (f->time_ns == key_ns) pressed.push_back(space_key);
    }
    return frames;
}

// A change of rate mid-run: up to it the first rate's frames, from it on the
// second rate's from its first frame after the change, to the end.
TEST(Session, AChangeOfRateMidRunGoesOnWithThatRatesFrames) {
    struct change {
        double from_hz, to_hz;
        std::int64_t after_frame;
    };
    const change changes[] = {{vga_frame_rate_hz, 60, 300}, {60, vga_frame_rate_hz, 250}, {60, 60, 10}};
    for (const loader_program& program : all_programs()) {
        for (const change& c : changes) {
            SCOPED_TRACE(std::string(program.name) + " " + std::to_string(c.from_hz) + " -> " + std::to_string(c.to_hz));
            session_settings settings;
            settings.start_time_of_day_cs = 4;
            settings.frame_rate_hz = c.from_hz;
            const session_handle s = start_session(program, settings);
            std::vector<std::string> frames;
            std::int64_t key_ns = -1;
            std::vector<key> pressed;
            while (const frame_view* f = next_frame(*s, pressed)) {
                frames.push_back(shown_at(*f));
                pressed.clear();
                if (f->number == c.after_frame) set_frame_rate(*s, c.to_hz);
                if (f->number == c.after_frame + 20) {
                    pressed.push_back(space_key);
                    key_ns = f->time_ns;
                }
            }
            const std::vector<std::string> before = frames_at_rate(program, c.from_hz, -1, key_ns);
            const std::vector<std::string> after = frames_at_rate(program, c.to_hz, key_ns);
            const auto switched = frames.begin() + c.after_frame + 1;
            ASSERT_TRUE(std::equal(frames.begin(), switched, before.begin()));
            // The second rate's frames from the first one after the change.
            const long long last_us = std::stoll(frames[static_cast<std::size_t>(c.after_frame)]);
            auto first_after = after.begin();
            while (first_after != after.end() && std::stoll(*first_after) <= last_us) ++first_after;
            EXPECT_TRUE(std::equal(switched, frames.end(), first_after, after.end()));
        }
    }
}

// A stack that cannot be had fails the start with bad_alloc, which a host
// (retro_load_game) catches, instead of crashing in the cleanup.
TEST(Session, ThatCannotMakeItsStackFailsToStart) {
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::size_t stack_bytes[] = {most / 4 * 3, most};  // more than there is; a size that would wrap
    for (std::size_t bytes : stack_bytes)
        EXPECT_THROW(start_session_on_stack(*program_named("EFHC"), {}, bytes), std::bad_alloc) << bytes;
}

bool sigusr1_blocked() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGUSR1) == 1;
}

void block_sigusr1(bool block) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGUSR1);
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

// A host that blocks a signal (for signalfd) after starting the session, or
// unblocks one, keeps its mask through every frame.
TEST(Session, KeepsTheSignalMaskTheHostSets) {
    const bool was_blocked = sigusr1_blocked();
    for (const bool blocked_at_start : {false, true}) {
        block_sigusr1(blocked_at_start);
        const session_handle s = start_session(*program_named("EFHC"), {});
        for (const bool blocked : {!blocked_at_start, blocked_at_start}) {
            block_sigusr1(blocked);
            for (int frame = 0; frame < 3; ++frame) {
                ASSERT_NE(next_frame(*s), nullptr);
                EXPECT_EQ(sigusr1_blocked(), blocked) << "blocked at start " << blocked_at_start << ", frame " << frame;
            }
        }
    }
    block_sigusr1(was_blocked);
}

}  // namespace
}  // namespace loader
