#pragma once
// How the window shows the screen. On a software renderer (Mesa's llvmpipe,
// softpipe or swrast, SDL's software renderer, no GL at all) the window
// surface with our own CPU scaler costs a fraction of going through GL; on a
// GPU the render-target path is cheap. --presenter or LOADER_PRESENTER forces either.
#include <cstdint>
#include <optional>
#include <string_view>

namespace loader::window {

enum class presenter_kind : std::uint8_t { automatic, surface, gpu };

// "surface" or "gpu"; anything else is nullopt.
std::optional<presenter_kind> presenter_named(std::string_view name);

// An SDL renderer name or a GL_RENDERER string that means rendering on the CPU.
bool names_software_renderer(std::string_view renderer);

}  // namespace loader::window
