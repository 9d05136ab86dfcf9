#pragma once
// EFHC.scr and EFHC2.scr: the loaders as Windows screensavers. /s plays full
// screen over every monitor (each letterboxed 4:3), one run after another as
// the Linux hack does, and ends on a key, a click or a mouse move of more
// than a few pixels; /p draws into one child window of the preview and ends
// when that window goes away; /c opens the settings dialog.
#include <string>
#include <vector>

#include "loader_run.hpp"

namespace loader::win32 {

// args without the program name. The exit status: 0, or 2 for a bad line.
int run_scr(const loader_program& program, const std::vector<std::string>& args);

}  // namespace loader::win32
