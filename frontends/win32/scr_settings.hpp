#pragma once
// The screensavers' settings, kept where Windows programs keep a user's:
// under HKEY_CURRENT_USER\Software\EFHC loaders, one value each, shared by
// EFHC.scr and EFHC2.scr.
#include <optional>

#include "crt.hpp"

namespace loader::win32 {

inline constexpr int default_scr_cycle_minutes = 20;
inline constexpr int min_scr_cycle_minutes = 1;
inline constexpr int max_scr_cycle_minutes = 120;

struct scr_settings {
    int cycle_minutes = default_scr_cycle_minutes;  // a fresh run this often
    bool show_fps = false;
    std::optional<screen_look> look;  // none stored until the dialog is first saved
};

// The defaults where nothing (or something out of range) is stored.
scr_settings load_scr_settings();
// false: the key could not be written.
bool save_scr_settings(const scr_settings& settings);

}  // namespace loader::win32
