#pragma once
#include <algorithm>
#include <functional>

#include "display_ops.hpp"
#include "machine.hpp"

namespace loader::testing {

// A machine in the graphics mode, no frames, no keys.
inline machine graphics_machine() {
    machine m;
    start_machine(m, {});
    enter_graphics_mode(m);
    return m;
}

// A machine whose clock reads the given time of day and whose keys go down at the given times.
inline machine machine_with(std::int64_t time_of_day_cs, std::vector<scheduled_key> keys = {}, double rate_hz = 0,
                            frame_sink sink = {}) {
    machine m;
    run_settings settings;
    settings.start_time_of_day_cs = time_of_day_cs;
    settings.keys = std::move(keys);
    settings.frame_rate_hz = rate_hz;
    settings.sink = std::move(sink);
    start_machine(m, std::move(settings));
    return m;
}

// A machine whose frames go to a watcher that lets the run go on.
using frame_watcher = std::function<void(const frame_view&)>;
inline machine machine_with_frames(double rate_hz, frame_watcher watch) {
    return machine_with(0, {}, rate_hz, [watch = std::move(watch)](const frame_view& f, key_input&) {
        watch(f);
        return frame_answer::go_on;
    });
}

inline int count_pixels(const machine& m, int colour) {
    return static_cast<int>(std::count(m.screen.pixels.begin(), m.screen.pixels.end(), colour));
}

// Lit pixels outside rows top..bottom.
inline int lit_count_outside(const machine& m, int top, int bottom) {
    int n = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if ((y < top || y > bottom) && m.screen.pixels[y * screen_width + x] != 0) ++n;
    return n;
}

inline int at(const machine& m, int x, int y) { return m.screen.pixels[y * screen_width + x]; }

}  // namespace loader::testing
