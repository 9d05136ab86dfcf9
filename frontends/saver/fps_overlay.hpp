#pragma once
// The --fps reading drawn in the window's lower left corner, white on a
// black box, in the loaders' own 8x8 font, larger in large windows. It is
// drawn over the presented picture and sent alone; drawn again whenever the
// picture under it was sent.
#include <SDL_video.h>

#include <string>

#include "surface_presenter.hpp"

namespace loader::saver {

struct fps_overlay {
    SDL_Rect box{0, 0, 0, 0};
    int surface_width = 0, surface_height = 0;
};

// After a present: did it send rows under the box (or the whole window)?
bool overlay_overwritten(const fps_overlay& overlay, const sdl::surface_presenter& presenter, bool whole);

void show_fps(fps_overlay& overlay, SDL_Window* window, const std::string& text);

}  // namespace loader::saver
