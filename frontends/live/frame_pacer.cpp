#include "frame_pacer.hpp"

#include <algorithm>
#include <cmath>

#include "wide_product.hpp"

namespace loader::live {

frame_pacer make_frame_pacer(std::uint64_t counts_per_second, double frame_rate_hz) {
    frame_pacer p;
    p.counts_per_second = counts_per_second;
    p.frame_period_counts = static_cast<std::uint64_t>(std::llround(static_cast<double>(counts_per_second) / frame_rate_hz));
    return p;
}

std::uint64_t counts_from_ns(const frame_pacer& p, std::int64_t ns) {
    if (ns <= 0) return 0;
    // 128 bits: ns times a counter rate of 1e9 overflows 64 bits after 18 s.
    return mul_div(static_cast<std::uint64_t>(ns), p.counts_per_second, 1'000'000'000u);
}

std::uint64_t frame_deadline_counts(frame_pacer& p, std::int64_t frame_time_ns, std::uint64_t now_counts) {
    if (!p.anchored) {
        p.anchored = true;
        p.anchor_counts = now_counts;
        p.anchor_virtual_ns = frame_time_ns;
    }
    const std::uint64_t deadline = p.anchor_counts + counts_from_ns(p, frame_time_ns - p.anchor_virtual_ns);
    if (now_counts > deadline && now_counts - deadline > counts_from_ns(p, max_lag_ns)) {
        p.anchor_counts = now_counts;
        p.anchor_virtual_ns = frame_time_ns;
        return now_counts;
    }
    return deadline;
}

bool too_late_to_show(const frame_pacer& p, std::uint64_t deadline_counts, std::uint64_t now_counts) {
    return now_counts > deadline_counts && now_counts - deadline_counts > p.frame_period_counts;
}

std::uint32_t sleep_ms_before(const frame_pacer& p, std::uint64_t deadline_counts, std::uint64_t now_counts) {
    const std::uint64_t wake_counts = deadline_counts - std::min(deadline_counts, counts_from_ns(p, sleep_lead_ns));
    if (now_counts >= wake_counts) return 0;
    const std::uint64_t counts_per_ms = std::max<std::uint64_t>(p.counts_per_second / 1000, 1);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((wake_counts - now_counts) / counts_per_ms, longest_sleep_ms));
}

}  // namespace loader::live
