// What a session costs over run_loader: an hour of each program at 1 Hz and at
// 70.086 Hz, both ways, taken in turn several times; the best of each is shown.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "program_list.hpp"

using namespace loader;

namespace {

constexpr std::int64_t hour_ns = 3'600'000'000'000;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double by_run_loader_s(const loader_program& program, double rate_hz) {
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = rate_hz;
    settings.until_ns = hour_ns;
    settings.sink = [](const frame_view&, key_input&) { return frame_answer::go_on; };
    const auto start = std::chrono::steady_clock::now();
    run_loader(program, std::move(settings));
    return seconds_since(start);
}

double by_session_s(const loader_program& program, double rate_hz) {
    session_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = rate_hz;
    settings.until_ns = hour_ns;
    const auto start = std::chrono::steady_clock::now();
    const session_handle s = start_session(program, std::move(settings));
    while (next_frame(*s)) {
    }
    return seconds_since(start);
}

}  // namespace

int main() {
    constexpr int rounds = 7;
    for (const double rate_hz : {1.0, vga_frame_rate_hz}) {
        for (const loader_program& program : all_programs()) {
            double run_s = 1e9, session_s = 1e9;
            for (int i = 0; i < rounds; ++i) {
                run_s = std::min(run_s, by_run_loader_s(program, rate_hz));
                session_s = std::min(session_s, by_session_s(program, rate_hz));
            }
            std::printf("%-5.*s an hour at %6.3f Hz: run_loader %.4f s, session %.4f s, %.3fx\n",
                        static_cast<int>(program.name.size()), program.name.data(), rate_hz, run_s, session_s,
                        session_s / run_s);
        }
    }
    return 0;
}
