#include "presenter_choice.hpp"

namespace loader::window {

std::optional<presenter_kind> presenter_named(std::string_view name) {
    if (name == "surface") return presenter_kind::surface;
    if (name == "gpu") return presenter_kind::gpu;
    return std::nullopt;
}

bool names_software_renderer(std::string_view renderer) {
    // Mesa's software rasterisers by the names their GL_RENDERER strings carry.
    for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "software"})
        if (renderer.find(software) != std::string_view::npos) return true;
    return false;
}

}  // namespace loader::window
