#include "scr_settings.hpp"

#include <windows.h>

namespace loader::win32 {

namespace {

constexpr wchar_t key_path[] = L"Software\\EFHC loaders";
constexpr wchar_t cycle_value[] = L"Cycle minutes";
constexpr wchar_t fps_value[] = L"Show FPS";
constexpr wchar_t crt_value[] = L"CRT look";

bool read_dword(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof(value);
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

bool write_dword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

}  // namespace

scr_settings load_scr_settings() {
    scr_settings settings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
    DWORD value = 0;
    if (read_dword(key, cycle_value, value) && value >= min_scr_cycle_minutes && value <= max_scr_cycle_minutes)
        settings.cycle_minutes = static_cast<int>(value);
    if (read_dword(key, fps_value, value)) settings.show_fps = value != 0;
    if (read_dword(key, crt_value, value)) settings.look = value != 0 ? screen_look::crt : screen_look::plain;
    RegCloseKey(key);
    return settings;
}

bool save_scr_settings(const scr_settings& settings) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool written = write_dword(key, cycle_value, static_cast<DWORD>(settings.cycle_minutes)) &&
                         write_dword(key, fps_value, settings.show_fps ? 1 : 0) &&
                         (!settings.look || write_dword(key, crt_value, *settings.look == screen_look::crt ? 1 : 0));
    RegCloseKey(key);
    return written;
}

}  // namespace loader::win32
