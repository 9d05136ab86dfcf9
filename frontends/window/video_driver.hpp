#pragma once
// Starts SDL's video on a real display. Left to itself SDL 2.26 falls back
// to its offscreen driver when there is no display, and the program would
// run on with no window anyone can see.
#include <string>

namespace loader::window {

// true: video is up. false: why_not names the reason for each driver tried.
// A driver named in SDL_VIDEODRIVER is used as asked, whatever it is.
bool start_video_on_a_display(std::string& why_not);

}  // namespace loader::window
