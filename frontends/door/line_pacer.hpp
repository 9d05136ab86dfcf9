#pragma once
// Frames to a caller at the speed of the caller's line. A frame goes out only
// when the line has carried the last one (10 bits a byte at the drop file's
// bits a second), and at most 30 a second; the run keeps real time and the
// frames in between are left out, never queued. Pure: times in, a yes or no out.
#include <cstddef>
#include <cstdint>

namespace loader::door {

inline constexpr std::int64_t fastest_frame_interval_ns = 1'000'000'000 / 30;

struct line_pacer {
    std::int64_t bytes_per_second = 0;  // 0: no line speed to keep within
    std::int64_t line_free_at_ns = 0;   // when the line has carried what was sent
    std::int64_t next_frame_ns = 0;
};

line_pacer make_line_pacer(std::int64_t line_bps);

bool frame_may_go(const line_pacer& p, std::int64_t now_ns);

void note_frame_sent(line_pacer& p, std::int64_t now_ns, std::size_t bytes);

}  // namespace loader::door
