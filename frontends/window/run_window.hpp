#pragma once
// A loader program in a window of its own, paced to real time; when the
// program ends its closing text goes to stdout, and the window closes or,
// with show_text_screen, shows the text screen until dismissed.
#include <string>

#include "live_run.hpp"
#include "loader_run.hpp"
#include "window_settings.hpp"

namespace loader::window {

struct window_result {
    bool no_display = false;  // nothing was shown: the caller may play elsewhere
    std::string why_no_display;
    // The process exit status: the program's own when it ends (also after the
    // text screen, however that ends but by a signal), 0 when the window is
    // closed, 128 + the signal number on SIGINT, SIGTERM or SIGHUP, 1 when the
    // window cannot be opened or the closing text cannot be written.
    int exit_status = 0;
};

window_result run_window(const loader_program& program, const window_settings& settings = {});

// Whether the window goes on to show the text screen after a run that ended this way.
bool holds_text_screen(live::live_end how, const window_settings& settings);

}  // namespace loader::window
