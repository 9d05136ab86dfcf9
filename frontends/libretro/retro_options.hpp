#pragma once
// The core's options, told to the host in the newest form it takes: options
// v2 (a category, a description and an info line each), v1 (an info line
// each) or the old variables. The values a core reads back are the same in
// every form.
#include <libretro.h>

#include <cstdint>
#include <optional>
#include <string>

namespace loader::libretro {

inline constexpr const char* time_of_day_seed = "time of day";
inline constexpr const char* rate_70_value = "70 Hz (as on VGA)";
inline constexpr const char* rate_60_value = "60 Hz (smooth on 60 Hz screens)";

enum class options_form { variables, v1, v2 };

// prefix: the options' keys begin with it and '_' ("efhc": efhc_seed, efhc_frame_rate).
options_form offer_core_options(retro_environment_t environment, const std::string& prefix);

// A seed option's value: the seed, or none for the time of day and anything else.
std::optional<std::int64_t> seed_of(const std::string& value);
// A frame rate option's value: 60 or VGA's rate; nullopt when it is neither.
std::optional<double> frame_rate_of(const std::string& value);

}  // namespace loader::libretro
