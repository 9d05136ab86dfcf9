#pragma once
// A loader as a screensaver hack: drawn into the window XScreenSaver,
// xsecurelock or mate-screensaver made (or the root window, or one of our
// own), on the window surface, one run after another (saver_runs).
// Keys and the mouse do nothing: the host owns input and ends us itself.
#include "loader_run.hpp"
#include "saver_options.hpp"

namespace loader::saver {

// The exit status: 0 on SIGTERM, when the host destroys the window or our own
// window is closed; 128 + the signal on SIGINT or SIGHUP; 1 when there is no
// window to draw in. Prints nothing but errors.
int run_saver(const loader_program& program, const saver_settings& settings);

}  // namespace loader::saver
