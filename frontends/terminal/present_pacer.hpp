#pragma once
// How often frames go out to the terminal: at most 30 a second, and fewer
// while the link is slow, so output never piles up behind virtual time (the
// run itself keeps its pace; frames in between are simply not sent). The
// backlog is what the terminal has not taken yet after a frame's write.
#include <cstddef>
#include <cstdint>

namespace loader::terminal {

inline constexpr std::int64_t fastest_present_interval_ns = 1'000'000'000 / 30;
inline constexpr std::int64_t slowest_present_interval_ns = 1'000'000'000;
// A frame arriving this much early still goes out, so a 30 Hz run is not halved by jitter.
inline constexpr std::int64_t present_early_ns = 5'000'000;
// Output still queued beyond this after a write means the link is behind.
inline constexpr std::size_t backlog_limit_bytes = 16 * 1024;

struct present_pacer {
    std::int64_t interval_ns = fastest_present_interval_ns;
    std::int64_t next_ns = 0;
    bool started = false;
};

bool present_due(const present_pacer& p, std::int64_t now_ns);

// After a frame went out: a backlog doubles the interval, none shrinks it back by a quarter.
void note_present(present_pacer& p, std::int64_t now_ns, std::size_t backlog_bytes);

}  // namespace loader::terminal
