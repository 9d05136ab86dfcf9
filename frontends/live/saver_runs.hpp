#pragma once
// A saver runs for hours; the loaders were made for minutes (EFHC's field
// saturates after about two hours and the word sinks into it). So the saver
// plays one run after another, each with a new seed: at the cycle time a key
// goes down, the program's own closing flash is the transition, the text
// screen it ends on is never shown, and the next run starts at once.
//
// EFHC2 never saturates (a full column is wiped before it takes another
// letter), but a run is only whole once its columns have filled: its key waits
// until, besides the cycle time, every column has been seen full at least once
// (each of its 18 letter places lit), which takes 5 to 8 minutes.
// Pure: sessions on virtual time, no SDL.
#include <array>
#include <cstdint>

#include "loader_run.hpp"

namespace loader::live {

struct saver_frame {
    const display* screen = nullptr;
    std::int64_t time_ns = 0;  // on the saver's own timeline, across runs
    bool new_run = false;      // the first frame of a run after the first
};

struct saver_runs {
    const loader_program* program = nullptr;
    const loader_program* next_program = nullptr;  // set: the runs take turns, this one next
    double frame_rate_hz = 60;
    std::int64_t cycle_ns = 0;
    bool waits_for_full_columns = false;  // EFHC2
    session_handle session;
    std::int64_t run_start_cs = 0;  // the time of day this run's clock read at its start
    std::int64_t run_base_ns = 0;   // this run's time 0 on the saver's timeline
    int runs_started = 0;
    bool key_due = false;  // goes down with the next frame asked for
    bool closing = false;  // the key is down: the flash is on its way
    std::array<bool, 32> column_seen_full{};
    int columns_seen_full = 0;
};

void start_saver_runs(saver_runs& runs, const loader_program& program, std::int64_t first_start_cs, int cycle_minutes,
                      double frame_rate_hz);

// From the next run on, the runs take turns between their program and other.
void alternate_saver_runs(saver_runs& runs, const loader_program& other);

// The next frame to show; never empty: after a run's flash the next run's first frame.
saver_frame next_saver_frame(saver_runs& runs);

// EFHC2's column, counted from the left, as the screen shows it: every letter place lit.
bool efhc2_column_full(const display& screen, int column);

}  // namespace loader::live
