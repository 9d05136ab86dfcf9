#pragma once
// --fps: frames shown a second, read once a second, as XScreenSaver's hacks
// show it in a corner. Counter readings in, text out; pure.
#include <cstdint>
#include <string>

namespace loader::live {

struct fps_meter {
    std::uint64_t counts_per_second = 0;
    bool started = false;
    std::uint64_t period_start_counts = 0;
    int frames_in_period = 0;
    double frames_per_second = 0;  // the last reading
    bool has_reading = false;
};

fps_meter make_fps_meter(std::uint64_t counts_per_second);

// A frame was shown at now_counts. true: a new reading is ready (a second has passed).
bool count_shown_frame(fps_meter& meter, std::uint64_t now_counts);

// "FPS: 59.9"; "FPS: -" before the first reading.
std::string fps_text(const fps_meter& meter);

}  // namespace loader::live
