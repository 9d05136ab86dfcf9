#pragma once
// The services a loader needs besides drawing: keyboard poll, pause, pacing
// loops, the random source and process exit.
#include <string>

#include "machine.hpp"

namespace loader {

// The BIOS timer: 1,193,182 Hz divided by 65,536, about 18.2 ticks a second.
inline constexpr std::int64_t timer_input_hz = 1'193'182;
inline constexpr std::int64_t timer_divisor = 65'536;

std::int64_t tick_number_at(std::int64_t time_ns);
std::int64_t tick_start_ns(std::int64_t tick);

std::string poll_key(machine& m);
void pause_seconds(machine& m, int seconds);
void delay_steps(machine& m, int steps);
void seed_random_from_clock(machine& m);
double random_unit(machine& m);
// 53 bits of a 64-bit draw as a value in [0, 1): exact on every platform, and never 1.
double unit_from_bits(std::uint64_t bits);
void end_program(machine& m);

}  // namespace loader
