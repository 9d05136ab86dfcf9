#pragma once
// EFHC, the glow-logo loader.
#include "machine.hpp"
#include "ticker.hpp"

namespace loader {

inline constexpr int glow_field_bottom = 185;    // rows 0..185 are filled
inline constexpr int glow_stepped_rows = 185;    // rows 0..184 are stepped
inline constexpr int glow_level_top = 60;
inline constexpr int glow_steps_per_ticker_step = 75;

void efhc_start_up(machine& m, ticker_state& t);
// One iteration of the main loop after its poll: the glow step and the ticker pacing.
void efhc_glow_step(machine& m, ticker_state& t);
void ticker_pacing(machine& m, ticker_state& t);

// The whole program: start-up, main loop until a key, closing sequence.
void run_efhc(machine& m);

}  // namespace loader
