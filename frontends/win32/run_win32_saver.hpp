#pragma once
// EFHC.scr and EFHC2.scr: the loaders as Windows screensavers. /s plays full
// screen over every monitor (each letterboxed 4:3), one run after another as
// the Linux hack does, and ends on a key, a click or a mouse move of more
// than a few pixels; /p draws into one child window of the preview and ends
// when that window goes away; /c opens the settings dialog. The look is the
// dialog's choice, else LOADER_LOOK's.
#include <string>
#include <vector>

#include "crt.hpp"
#include "loader_run.hpp"

namespace loader::win32 {

// What LOADER_LOOK asks for, as the program layer reads it: the look where the settings hold none.
struct environment_look {
    screen_look look = screen_look::plain;
    std::string error;  // neither plain nor crt: said as a bad line is, when the look is needed
};

// args without the program name. The exit status: 0, or 2 for a bad line.
int run_scr(const loader_program& program, const std::vector<std::string>& args,
            const environment_look& from_environment);

}  // namespace loader::win32
