#pragma once
// EFHC and EFHC2 in a Win32 window drawn with GDI: the live layer paces the
// run on the display's refresh, the sharp scaler enlarges the screen into
// the 4:3 letterbox and only the rows that changed are sent. After the
// program ends the window holds the text screen with the credits until a
// key, a click or 10 s; a console the program was started from gets the
// credits too.
#include "loader_run.hpp"
#include "win32_settings.hpp"

namespace loader::win32 {

// The process's exit status: the program's, 0 when the window is closed,
// 1 when no window opens, 128 + the signal on Ctrl+C or Ctrl+Break.
int run_window(const loader_program& program, const window_settings& settings);

}  // namespace loader::win32
