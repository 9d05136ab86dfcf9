#pragma once
// The machine a loader runs on, inside the core: the display, the clock with
// its frame gate, the keyboard, the chance source and the erase hold, each a
// part of its own. The loaders and the drawing operations work on it; front
// ends only see loader_run.hpp.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "display.hpp"
#include "erase_hold.hpp"
#include "keyboard.hpp"
#include "loader_run.hpp"

namespace loader {

// Virtual time, and the frames due on it: frame n at (n + grid_offset) /
// frame_rate_hz seconds; the offset is 0 unless the rate changed mid-run.
struct clock_state {
    std::int64_t now_ns = 0;
    frame_sink sink;
    double frame_rate_hz = 0;
    std::int64_t grid_offset = 0;
    std::int64_t frames_taken = 0;
    std::int64_t next_frame_ns = no_end_ns;
    std::int64_t until_ns = no_end_ns;
    std::int64_t next_event_ns = no_end_ns;  // the soonest of the next frame, key and end; see update_next_event
};

struct keyboard_state {
    std::deque<std::string> pending_keystrokes;
    std::uint64_t key_downs = 0;                // every key going down, modifiers included
    std::vector<scheduled_key> scheduled_keys;  // sorted by time
    std::size_t next_scheduled_key = 0;
};

struct chance_state {
    std::int64_t start_time_of_day_cs = 0;  // the time of day at virtual time 0
    std::mt19937_64 random_source;
};

struct run_state {
    bool ended = false;
    int exit_status = 0;
    std::string said_line;  // see frame_view
    std::int64_t lines_said = 0;
};

// Counts of operations, for the pace figures and tests.
struct operation_counts {
    std::int64_t block_puts = 0;
};

struct machine {
    display screen;
    clock_state clock;
    keyboard_state keyboard;
    chance_state chance;
    erase_hold_state erase;
    run_state run;
    operation_counts counts;
};

// Thrown out of a loader when the run stops; caught by run_program.
struct run_stopped {};

void start_machine(machine& m, run_settings settings);

// Runs a program to its end, or until the run stops.
run_result run_program(machine& m, void (*program)(machine&));

// The next time something happens on the timeline: a frame, a key, the end.
inline std::int64_t next_event_ns(const machine& m) { return m.clock.next_event_ns; }
// Kept rather than worked out at every operation: called whenever the next
// frame, the next scheduled key or the end moves.
void update_next_event(machine& m);

// Moves virtual time on to target_ns, taking due frames and key events on the way.
void advance_clock_through_events(machine& m, std::int64_t target_ns);

// Moves virtual time on by cost_ns. Inline: most operations pass no event on
// the way, and this is called for every one of them.
inline void advance_clock(machine& m, std::int64_t cost_ns) {
    const std::int64_t target_ns = m.clock.now_ns + cost_ns;
    if (next_event_ns(m) > target_ns) {
        m.clock.now_ns = target_ns;
        return;
    }
    advance_clock_through_events(m, target_ns);
}

// Hands the sink the frame due at due_ns, as the display stands now.
void take_frame(machine& m, std::int64_t due_ns);
std::int64_t frame_due_ns(const machine& m, std::int64_t number);
// From the next frame on, frames at rate_hz: the first is that rate's first
// frame time after last_frame_ns (-1: none shown yet).
void change_frame_rate(machine& m, double rate_hz, std::int64_t last_frame_ns);

// A key goes down now.
void press_key(machine& m, key pressed);
// A key goes down at a later virtual time.
void schedule_key(machine& m, scheduled_key k);

}  // namespace loader
