// How much faster than real time the core runs with a front end that does nothing with its frames.
#include <chrono>
#include <cstdio>

#include "efhc.hpp"
#include "efhc2.hpp"

using namespace loader;

namespace {

double run_for(void (*program)(machine&), std::int64_t virtual_ns) {
    machine m;
    machine_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = 70.086;
    settings.sink = [virtual_ns](machine& mm, const frame_view& f) {
        if (f.time_ns >= virtual_ns) mm.stop_requested = true;
    };
    start_machine(m, std::move(settings));
    const auto start = std::chrono::steady_clock::now();
    run_program(m, program);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const std::int64_t hour_ns = 3'600'000'000'000;
    struct program_entry {
        const char* name;
        void (*program)(machine&);
    };
    for (const program_entry& e : {program_entry{"EFHC", run_efhc}, program_entry{"EFHC2", run_efhc2}}) {
        const char* name = e.name;
        auto* program = e.program;
        const double wall_s = run_for(program, hour_ns);
        std::printf("%s: one virtual hour in %.2f s of wall time, %.0fx real time\n", name, wall_s, 3600.0 / wall_s);
    }
    return 0;
}
