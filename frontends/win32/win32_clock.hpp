#pragma once
// The window and the saver's shared ground: the performance counter, the
// display's refresh rate and the message pump.
#include <windows.h>

#include <cstdint>

namespace loader::win32 {

std::uint64_t counter_frequency();
std::uint64_t read_counter();

// The refresh rate of the monitor the window is on; 60 when it will not say.
double refresh_rate_hz(HWND window);

void pump_messages();

}  // namespace loader::win32
