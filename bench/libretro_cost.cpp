// The core's own work per retro_run: each call timed in our headless host,
// which takes the frame without looking at it. Both programs, a key after
// 60 s, then the flash and the text screen; the median over every frame.
// usage: libretro_cost EFHC_CORE EFHC2_CORE [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "retro_host.hpp"

namespace {

double quantile_us(std::vector<double> values_us, double q) {
    std::sort(values_us.begin(), values_us.end());
    return values_us[static_cast<std::size_t>(q * static_cast<double>(values_us.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace loader::retro_host;
    if (argc < 3) {
        std::fprintf(stderr, "usage: libretro_cost EFHC_CORE EFHC2_CORE [FRAMES]\n");
        return 2;
    }
    const long frames = argc > 3 ? std::atol(argv[3]) : 5000;
    const long key_after = 4205;  // 60 s
    std::printf("%-6s %8s %10s %10s %10s %10s\n", "core", "frames", "median_us", "p90_us", "p99_us", "max_us");
    for (int i = 1; i <= 2; ++i) {
        std::string error;
        const auto core = loaded_core::open(argv[i], error);
        if (!core) {
            std::fprintf(stderr, "libretro_cost: %s\n", error.c_str());
            return 1;
        }
        core->set_frame_checksums(false);
        const std::string seed_key = i == 1 ? "efhc_seed" : "efhc2_seed";
        if (!core->start({{seed_key, "1"}})) return 1;
        std::vector<double> times_us;
        for (long n = 0; n < frames && !core->shutdown_asked(); ++n) {
            frame_input input;
            if (n == key_after + 1) input.callback_events = {{true, RETROK_SPACE, ' ', 0}, {false, RETROK_SPACE, ' ', 0}};
            const auto start = std::chrono::steady_clock::now();
            core->run_frame(input);
            times_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::printf("%-6s %8zu %10.1f %10.1f %10.1f %10.1f\n", core->facts().info.library_name, times_us.size(),
                    quantile_us(times_us, 0.5), quantile_us(times_us, 0.9), quantile_us(times_us, 0.99),
                    quantile_us(times_us, 1.0));
    }
    return 0;
}
