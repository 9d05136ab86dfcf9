#pragma once
// A Windows screensaver's command line, as Windows passes it: nothing or /c
// (also /c:HWND) for the settings, /s to run, /p HWND (or /p:HWND) to draw
// a preview into that window. HWND is an unsigned decimal number, not 0.
// Upper case and a leading - are taken too. Pure.
#include <cstdint>
#include <string>
#include <vector>

namespace loader::win32 {

enum class scr_mode { settings, run, preview };

struct scr_request {
    scr_mode mode = scr_mode::settings;
    std::uint64_t window = 0;  // the preview's parent, or the settings dialog's owner (0: none)
    std::string error;         // one line, when the line is wrong
};

scr_request read_scr_arguments(const std::vector<std::string>& args);

}  // namespace loader::win32
