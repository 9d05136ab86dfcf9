// How much faster than real time the core runs with a front end that does nothing with its frames:
// a virtual hour at one frame a second and at VGA's rate, best of three runs.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "program_list.hpp"

using namespace loader;

namespace {

double run_for_s(const loader_program& program, double frame_rate_hz, std::int64_t virtual_ns) {
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = frame_rate_hz;
    settings.sink = [](const frame_view&, key_input&) { return frame_answer::go_on; };
    settings.until_ns = virtual_ns;
    const auto start = std::chrono::steady_clock::now();
    run_loader(program, std::move(settings));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::int64_t hour_ns = 3'600'000'000'000;
    for (const double rate_hz : {1.0, vga_frame_rate_hz}) {
        for (const loader_program& program : all_programs()) {
            double best_s = run_for_s(program, rate_hz, hour_ns);
            for (int run = 1; run < 3; ++run) best_s = std::min(best_s, run_for_s(program, rate_hz, hour_ns));
            std::printf("%.*s at %g Hz: one virtual hour in %.3f s of wall time, %.0fx real time\n",
                        static_cast<int>(program.name.size()), program.name.data(), rate_hz, best_s, 3600.0 / best_s);
        }
    }
    return 0;
}
