#pragma once
// The window's icon for each program: the desktop icon's picture (the same
// frame, cut and scaled the same way), built into the program.
#include <cstdint>
#include <string_view>

#include "window_settings.hpp"

namespace loader::packaging {

inline constexpr int window_icon_size = 64;

extern const window::window_icon efhc_icon;
extern const window::window_icon efhc2_icon;

// Null for a program without one.
const window::window_icon* window_icon_of(std::string_view program);

}  // namespace loader::packaging
