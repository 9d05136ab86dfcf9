#include "services.hpp"

#include <algorithm>
#include <deque>

#include "costs.hpp"
#include "wide_product.hpp"

namespace loader {

// Times and ticks are never below 0 here.
std::int64_t tick_number_at(std::int64_t time_ns) {
    return static_cast<std::int64_t>(mul_div(static_cast<std::uint64_t>(time_ns), timer_input_hz,
                                             static_cast<std::uint64_t>(timer_divisor) * 1'000'000'000));
}

std::int64_t tick_start_ns(std::int64_t tick) {
    // Rounded up: the first nanosecond at or after the tick.
    return static_cast<std::int64_t>(mul_div(static_cast<std::uint64_t>(tick),
                                             static_cast<std::uint64_t>(timer_divisor) * 1'000'000'000,
                                             timer_input_hz, true));
}

std::string poll_key(machine& m) {
    advance_clock(m, cost_ns::keyboard_poll);
    std::deque<std::string>& pending = m.keyboard.pending_keystrokes;
    if (pending.empty()) return {};
    std::string oldest = std::move(pending.front());
    pending.pop_front();
    return oldest;
}

void pause_seconds(machine& m, int seconds) {
    release_erase_hold(m);
    const std::int64_t ticks = seconds * 182 / 10;  // 18 ticks for one second
    const std::int64_t end_ns = tick_start_ns(tick_number_at(m.clock.now_ns) + ticks);
    const std::uint64_t downs_at_start = m.keyboard.key_downs;
    // Step from event to event so frames keep coming and a key ends the wait at once.
    while (m.clock.now_ns < end_ns && m.keyboard.key_downs == downs_at_start) {
        const std::int64_t step_to_ns = std::min(end_ns, next_event_ns(m));
        advance_clock(m, std::max<std::int64_t>(step_to_ns - m.clock.now_ns, 0));
    }
}

void delay_steps(machine& m, int steps) { advance_clock(m, steps * cost_ns::delay_step); }

void seed_random_from_clock(machine& m) {
    const std::int64_t time_of_day_cs = m.chance.start_time_of_day_cs + m.clock.now_ns / 10'000'000;
    m.chance.random_source.seed(static_cast<std::uint64_t>(time_of_day_cs));
    advance_clock(m, cost_ns::small_call);
}

double random_unit(machine& m) {
    advance_clock(m, cost_ns::random_draw);
    return unit_from_bits(m.chance.random_source());
}

double unit_from_bits(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

void end_program(machine& m) {
    m.run.ended = true;
    m.run.exit_status = 0;
}

}  // namespace loader
