#pragma once
// Real time follows the virtual timeline: a frame at virtual time t is due
// at the performance-counter reading anchor + t. All in integer counts, so
// nothing drifts over a long run.
#include <cstdint>

namespace loader::live {

struct frame_pacer {
    std::uint64_t counts_per_second = 0;
    std::uint64_t frame_period_counts = 0;
    bool anchored = false;
    std::uint64_t anchor_counts = 0;      // the counter reading ...
    std::int64_t anchor_virtual_ns = 0;   // ... that stands for this virtual time
};

// Further behind than this (a suspended laptop, a stalled display) the
// timeline starts again from now rather than racing to catch up.
inline constexpr std::int64_t max_lag_ns = 250'000'000;
// Sleep ends this much before a deadline: a sleep of 1 ms lasts up to 1.2 ms.
inline constexpr std::int64_t sleep_lead_ns = 1'000'000;
// The longest single sleep, so stop requests are seen quickly even at low frame rates.
inline constexpr std::uint32_t longest_sleep_ms = 20;

frame_pacer make_frame_pacer(std::uint64_t counts_per_second, double frame_rate_hz);

std::uint64_t counts_from_ns(const frame_pacer& p, std::int64_t ns);

// The counter reading at which the frame at frame_time_ns is due. The first
// frame anchors the timeline at now; a frame over max_lag_ns late re-anchors it.
std::uint64_t frame_deadline_counts(frame_pacer& p, std::int64_t frame_time_ns, std::uint64_t now_counts);

// A frame a whole period late is not shown, so real time catches up.
bool too_late_to_show(const frame_pacer& p, std::uint64_t deadline_counts, std::uint64_t now_counts);

// How long to sleep now on the way to the deadline; 0 when it is time to show the frame.
std::uint32_t sleep_ms_before(const frame_pacer& p, std::uint64_t deadline_counts, std::uint64_t now_counts);

}  // namespace loader::live
