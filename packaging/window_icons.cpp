#include "window_icons.hpp"

namespace loader::packaging {

const window::window_icon* window_icon_of(std::string_view program) {
    if (program == "EFHC") return &efhc_icon;
    if (program == "EFHC2") return &efhc2_icon;
    return nullptr;
}

}  // namespace loader::packaging
