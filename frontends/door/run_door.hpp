#pragma once
// A loader as a door: a board runs it for one caller, who sees it in CP437
// ANSI over telnet. The drop file (DOOR32.SYS) says where the caller is
// (standard input and output, or a socket the board left open), the line's
// speed and the minutes left; the run is paced to real time on the live
// layer, frames are left out where the line cannot carry them, and every way
// out leaves the caller's terminal as boards expect it.
#include <cstdint>
#include <optional>
#include <string>

#include "loader_run.hpp"

namespace loader::door {

inline constexpr int exit_bad_drop_file = 2;
// A hang-up ends the run as SIGHUP does.
inline constexpr int exit_hung_up = 129;
inline constexpr int fewest_rows = 24, most_rows = 25, default_rows = 25;

struct door_settings {
    std::optional<std::string> drop_file_path;  // none: the caller is on standard input and output
    std::optional<std::int64_t> line_bps;       // --door-bps: in place of the drop file's
    std::optional<int> rows;                    // --rows
    std::optional<std::int64_t> seed_cs;
    // Where a bad drop file's one line goes; none: stderr.
    void (*report_error)(const char* program, const std::string& line) = nullptr;
};

// The exit status: the program's own when it ends, 0 when the minutes run
// out, 129 on a hang-up, 128 + the signal on SIGINT, SIGTERM or SIGHUP, 2
// for a bad drop file (one line on stderr, nothing sent to the caller).
int run_door(const loader_program& program, const door_settings& settings);

}  // namespace loader::door
