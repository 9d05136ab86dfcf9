#include "text_screen_hold.hpp"

#include <algorithm>

#include "frame_pacer.hpp"
#include "stop_signals.hpp"

namespace loader::live {

hold_end hold_text_screen(text_screen_host& host, std::uint32_t hold_ms) {
    const std::uint64_t start = host.read_counter();
    const std::uint64_t hold_counts = std::uint64_t{hold_ms} * host.counts_per_second / 1000;
    while (true) {
        const hold_input input = host.poll();
        if (input == hold_input::closed) return hold_end::closed;
        if (stop_signal_number != 0) return hold_end::signalled;
        if (input == hold_input::dismissed) return hold_end::dismissed;
        host.show();
        const std::uint64_t elapsed = host.read_counter() - start;
        if (elapsed >= hold_counts) return hold_end::timed_out;
        // Rounded up, so the last sleep does not fall short and spin.
        const std::uint64_t left_ms = ((hold_counts - elapsed) * 1000 + host.counts_per_second - 1) / host.counts_per_second;
        host.sleep_ms(static_cast<std::uint32_t>(std::min<std::uint64_t>(left_ms, longest_sleep_ms)));
    }
}

}  // namespace loader::live
