#pragma once
// After a program ends, a front end with a screen of its own (the window,
// when the closing text has no terminal to stand in) keeps showing the text
// screen until the user dismisses it, closes it, a stop signal comes, or
// 10 s of real time pass. Time is the front end's counter, so tests drive it.
#include <cstdint>
#include <functional>

namespace loader::live {

inline constexpr std::uint32_t text_screen_hold_ms = 10'000;

enum class hold_input { nothing, dismissed, closed };

struct text_screen_host {
    std::uint64_t counts_per_second = 0;
    std::function<std::uint64_t()> read_counter;  // monotonic
    std::function<void(std::uint32_t ms)> sleep_ms;
    std::function<hold_input()> poll;  // what the user did since the last call
    std::function<void()> show;        // draws the text screen; cheap when nothing changed
};

enum class hold_end { dismissed, timed_out, closed, signalled };

// Closing and a stop signal win over a dismissal in the same poll; the
// screen is shown before the first sleep.
hold_end hold_text_screen(text_screen_host& host, std::uint32_t hold_ms = text_screen_hold_ms);

}  // namespace loader::live
