#pragma once
// When each GIF image starts and how long it stays, in centiseconds.
//
// Image starts are rounded from virtual time one by one (an image whose first
// frame is at t starts at round(100 t) cs), so rounding never accumulates and
// the GIF plays within half a centisecond of virtual time. Browsers play a
// delay of 0 or 1 cs as 10 cs, so no image lasts under 2 cs: a frame that
// would end the pending image sooner replaces its content instead (the
// newer picture wins, so a state the screen settles in is never lost). For
// the same reason a frame within 2 cs of the capture's end replaces the
// pending image's content rather than starting a last image too short to show.
#include <cstdint>
#include <optional>

namespace loader::encoders {

inline constexpr int min_gif_delay_cs = 2;
inline constexpr int closing_hold_cs = 300;  // the text screen at the end stays 3 s

std::int64_t rounded_cs(std::int64_t time_ns);

// Fed the frames that look different from the one before, in time order.
class gif_timeline {
public:
    // end_ns: where the capture stops if the program has not ended by then.
    explicit gif_timeline(std::int64_t end_ns) : end_cs_(rounded_cs(end_ns)) {}
    struct decision {
        std::optional<int> finished_delay_cs;  // the pending image is complete with this delay
    };
    // A new-looking frame at time_ns. When no delay comes back, the frame takes
    // the pending image's place (or, for the very first frame, becomes it).
    decision next_frame(std::int64_t time_ns);
    // The pending image's delay when the capture stops at the end.
    int delay_until_end() const;
    bool has_pending() const { return pending_; }
    std::int64_t pending_start_cs() const { return pending_start_cs_; }

private:
    std::int64_t end_cs_;
    bool pending_ = false;
    std::int64_t pending_start_cs_ = 0;
};

}  // namespace loader::encoders
