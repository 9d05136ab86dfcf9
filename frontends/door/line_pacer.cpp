#include "line_pacer.hpp"

#include <algorithm>

namespace loader::door {

line_pacer make_line_pacer(std::int64_t line_bps) { return {line_bps / 10, 0, 0}; }

bool frame_may_go(const line_pacer& p, std::int64_t now_ns) {
    return now_ns >= p.next_frame_ns && now_ns >= p.line_free_at_ns;
}

void note_frame_sent(line_pacer& p, std::int64_t now_ns, std::size_t bytes) {
    p.next_frame_ns = now_ns + fastest_frame_interval_ns;
    if (p.bytes_per_second <= 0) return;
    // A frame is far under a megabyte, so its bytes times 10^9 fits.
    const auto carry_ns = static_cast<std::int64_t>(bytes) * 1'000'000'000 / p.bytes_per_second;
    p.line_free_at_ns = std::max(now_ns, p.line_free_at_ns) + carry_ns;
}

}  // namespace loader::door
