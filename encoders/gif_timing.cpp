#include "gif_timing.hpp"

#include <algorithm>

namespace loader::encoders {

std::int64_t rounded_cs(std::int64_t time_ns) { return (time_ns + 5'000'000) / 10'000'000; }

gif_timeline::decision gif_timeline::next_frame(std::int64_t time_ns) {
    const std::int64_t start_cs = rounded_cs(time_ns);
    if (!pending_) {
        pending_ = true;
        pending_start_cs_ = start_cs;
        return {};
    }
    const std::int64_t delay_cs = start_cs - pending_start_cs_;
    // Too short to show, or a last image that would be: the new frame replaces the pending one.
    if (delay_cs < min_gif_delay_cs || end_cs_ - start_cs < min_gif_delay_cs) return {};
    pending_start_cs_ = start_cs;
    return {static_cast<int>(delay_cs)};
}

int gif_timeline::delay_until_end() const {
    return static_cast<int>(std::max<std::int64_t>(end_cs_ - pending_start_cs_, min_gif_delay_cs));
}

}  // namespace loader::encoders
