#include <gtest/gtest.h>

#include "frame_pacer.hpp"

namespace loader::live {
namespace {

// A counter in microseconds, so the cases read in real units.
constexpr std::uint64_t counts_per_second = 1'000'000;
constexpr std::int64_t ms_ns = 1'000'000;

TEST(FramePacer, DeadlinesFollowVirtualTimeAndRestartWhenFarBehind) {
    struct frame_case {
        const char* name;
        std::int64_t frame_time_ns;
        std::uint64_t now_counts;
        std::uint64_t deadline_counts;
        bool too_late;
        std::uint32_t sleep_ms;
    };
    // 60 Hz; the first frame anchors virtual 0 at counter 5,000,000 (5 s).
    const frame_case cases[] = {
        {"first frame anchors at now", 0, 5'000'000, 5'000'000, false, 0},
        {"next frame: sleep to 1 ms before it", 16'666'667, 5'000'100, 5'016'666, false, 15},
        {"close to the deadline: show it", 16'666'667, 5'015'400, 5'016'666, false, 0},
        {"less than a frame late: still shown", 33'333'334, 5'040'000, 5'033'333, false, 0},
        {"more than a frame late: dropped", 50'000'000, 5'070'000, 5'050'000, true, 0},
        {"200 ms behind: catching up", 100 * ms_ns, 5'300'000, 5'100'000, true, 0},
        {"over 250 ms behind: starts again from now", 150 * ms_ns, 5'500'000, 5'500'000, false, 0},
        {"after the restart", 150 * ms_ns + 16'666'667, 5'500'000, 5'516'666, false, 15},
        // 2^64 / 1e9 ns is 18 s; a run far longer must not overflow.
        {"a day later", 86'400'000 * ms_ns, 86'400'000'000 + 5'000'000, 86'400'000'000 + 5'350'000, false, 20},
    };
    frame_pacer p = make_frame_pacer(counts_per_second, 60.0);
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t deadline = frame_deadline_counts(p, c.frame_time_ns, c.now_counts);
        EXPECT_EQ(deadline, c.deadline_counts);
        EXPECT_EQ(too_late_to_show(p, deadline, c.now_counts), c.too_late);
        EXPECT_EQ(sleep_ms_before(p, deadline, c.now_counts), c.sleep_ms);
    }
}

}  // namespace
}  // namespace loader::live
