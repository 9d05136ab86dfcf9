#pragma once
// EFHC, the glow-logo loader.
#include "efhc_program.hpp"
#include "machine.hpp"
#include "ticker.hpp"

namespace loader {

// Its message, and how its ticker draws and wipes.
const script& efhc_script();
inline constexpr ticker_settings efhc_ticker{std::nullopt, 1000};

inline constexpr int glow_field_bottom = 185;    // rows 0..185 are filled
inline constexpr int glow_stepped_rows = 185;    // rows 0..184 are stepped
inline constexpr int glow_level_top = 60;
inline constexpr int glow_steps_per_ticker_step = 75;

struct efhc_state {
    ticker_state ticker;
    int pacing_counter = 0;  // glow steps since the last ticker step
};

void efhc_start_up(machine& m, efhc_state& s);
// One pixel's glow: the logo mask's extra rise, then one level unless at the top.
void glow_pixel(machine& m, int x, int y);
// One iteration of the main loop after its poll: the glow step and the ticker pacing.
void efhc_glow_step(machine& m, efhc_state& s);
void ticker_pacing(machine& m, efhc_state& s);


}  // namespace loader
