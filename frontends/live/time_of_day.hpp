#pragma once
// The seed the loaders take: the local time of day, as the PC clock gave it.
#include <cstdint>

namespace loader::live {

// Hundredths of a second since local midnight.
std::int64_t local_time_of_day_cs();

}  // namespace loader::live
