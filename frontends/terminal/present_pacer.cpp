#include "present_pacer.hpp"

#include <algorithm>

namespace loader::terminal {

bool present_due(const present_pacer& p, std::int64_t now_ns) { return !p.started || now_ns + present_early_ns >= p.next_ns; }

void note_present(present_pacer& p, std::int64_t now_ns, std::size_t backlog_bytes) {
    if (backlog_bytes > backlog_limit_bytes)
        p.interval_ns = std::min(p.interval_ns * 2, slowest_present_interval_ns);
    else
        p.interval_ns = std::max(p.interval_ns * 3 / 4, fastest_present_interval_ns);
    p.started = true;
    p.next_ns = now_ns + p.interval_ns;
}

}  // namespace loader::terminal
