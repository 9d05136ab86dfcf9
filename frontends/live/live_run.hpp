#pragma once
// A loader in real time: the one layer every live front end (the window, the
// terminal, the web page) stands on. It runs the program on the core, keeps
// real time behind virtual time with integer deadlines, re-anchors when far
// behind, drops frames that are too late, stops on SIGINT/SIGTERM/SIGHUP and
// on the front end's word, and afterwards puts the closing text on stdout.
//
// A front end supplies a counter, a sleep, an input poll and a present; see
// frontends/window/run_window.cpp for the example.
#include <cstdint>
#include <functional>
#include <memory>

#include "loader_run.hpp"

namespace loader::live {

struct live_front_end {
    std::uint64_t counts_per_second = 0;
    std::function<std::uint64_t()> read_counter;     // monotonic
    std::function<void(std::uint32_t ms)> sleep_ms;
    // Turns what the user did since the last call into key presses; false when
    // the user asked to leave (the window closed).
    std::function<bool(key_input&)> poll_input;
    std::function<void(const display&)> present;
};

struct live_settings {
    const loader_program* program = nullptr;
    double frame_rate_hz = 60;
    std::int64_t start_time_of_day_cs = 0;  // local_time_of_day_cs(), or a seed
};

enum class live_end { ended, closed, signalled };

struct live_outcome {
    live_end how = live_end::closed;
    int exit_status = 0;                    // the program's, when it ended
    int signal_number = 0;                  // when signalled
    std::unique_ptr<display> final_screen;
};

live_outcome run_live(const live_settings& settings, live_front_end& front_end);

// What the process exits with: the program's status after writing its closing
// text to stdout (in colour on a terminal), 0 when closed, 128 + the signal
// when signalled, 1 when the closing text cannot be written.
int finish_live_run(const live_outcome& outcome, const char* program_name);

}  // namespace loader::live
