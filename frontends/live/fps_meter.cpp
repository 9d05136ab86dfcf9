#include "fps_meter.hpp"

#include <cstdio>

namespace loader::live {

fps_meter make_fps_meter(std::uint64_t counts_per_second) {
    fps_meter meter;
    meter.counts_per_second = counts_per_second;
    return meter;
}

bool count_shown_frame(fps_meter& meter, std::uint64_t now_counts) {
    if (!meter.started) {
        // The first frame opens the first second; it is not counted in it.
        meter.started = true;
        meter.period_start_counts = now_counts;
        return false;
    }
    ++meter.frames_in_period;
    const std::uint64_t elapsed = now_counts - meter.period_start_counts;
    if (elapsed < meter.counts_per_second) return false;
    meter.frames_per_second =
        static_cast<double>(meter.frames_in_period) * static_cast<double>(meter.counts_per_second) / static_cast<double>(elapsed);
    meter.has_reading = true;
    meter.frames_in_period = 0;
    meter.period_start_counts = now_counts;
    return true;
}

std::string fps_text(const fps_meter& meter) {
    if (!meter.has_reading) return "FPS: -";
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %.1f", meter.frames_per_second);
    return text;
}

}  // namespace loader::live
