#pragma once
// A one-line progress report on a terminal during a long capture: virtual
// time done out of where the run is expected to end, frames, bytes written
// and the wall time left, redrawn in place a few times a second and wiped
// when the run ends.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "capture_options.hpp"

namespace loader::capture {

struct progress_figures {
    std::int64_t done_ns = 0;   // virtual time reached
    std::int64_t total_ns = 0;  // where the run is expected to end
    std::int64_t frames = 0;
    std::uint64_t bytes = 0;
    std::int64_t elapsed_ns = 0;  // wall time since the run began
};

// "12.3 s of 60.0 s (20%), 862 frames, 55.8 MB, about 4 s left"
std::string progress_line(const progress_figures& figures);

// --until, or sooner the first key that makes a keystroke: the loaders end on one.
std::int64_t expected_end_ns(const capture_options& options);

inline constexpr std::int64_t progress_interval_ns = 250'000'000;

class progress_meter {
public:
    // clock_ns: a monotonic wall clock.
    progress_meter(std::ostream& terminal, std::function<std::int64_t()> clock_ns, std::int64_t total_ns);
    // Redraws the line if the last one is at least progress_interval_ns old.
    void update(std::int64_t done_ns, std::int64_t frames, std::uint64_t bytes);
    // Wipes the line, if one was drawn.
    void clear();

private:
    std::ostream& terminal_;
    std::function<std::int64_t()> clock_ns_;
    std::int64_t total_ns_;
    std::int64_t start_ns_;
    std::int64_t last_drawn_ns_;
    bool drawn_ = false;
};

}  // namespace loader::capture
