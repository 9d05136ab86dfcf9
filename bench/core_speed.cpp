// How much faster than real time the core runs with a front end that does nothing with its frames.
#include <chrono>
#include <cstdio>

#include "program_list.hpp"

using namespace loader;

namespace {

double run_for_s(const loader_program& program, std::int64_t virtual_ns) {
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = vga_frame_rate_hz;
    settings.sink = [](const frame_view&, key_input&) { return frame_answer::go_on; };
    settings.until_ns = virtual_ns;
    const auto start = std::chrono::steady_clock::now();
    run_loader(program, std::move(settings));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::int64_t hour_ns = 3'600'000'000'000;
    for (const loader_program& program : all_programs()) {
        const double wall_s = run_for_s(program, hour_ns);
        std::printf("%.*s: one virtual hour in %.2f s of wall time, %.0fx real time\n", static_cast<int>(program.name.size()),
                    program.name.data(), wall_s, 3600.0 / wall_s);
    }
    return 0;
}
