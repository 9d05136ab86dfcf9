#include "where_to_play.hpp"

#include <vector>

namespace loader::programs {

#if LOADER_HAVE_WINDOW
window::window_settings window_settings_for(const program_options& options, bool stdout_is_terminal) {
    window::window_settings settings = options.window;
    settings.seed_cs = options.seed;
    settings.show_text_screen = !stdout_is_terminal;
    return settings;
}
#endif

namespace {

bool is_set(const char* value) { return value && *value; }

// "a", "a or b", "a, b, or c"
std::string any_of(const std::vector<std::string>& ways) {
    std::string joined;
    for (std::size_t i = 0; i < ways.size(); ++i) {
        if (i > 0) joined += ways.size() > 2 ? ", " : " ";
        if (i > 0 && i + 1 == ways.size()) joined += "or ";
        joined += ways[i];
    }
    return joined;
}

}  // namespace

std::string no_display_line(std::string_view program, const display_environment& environment, std::string_view why,
                            const other_ways& offered) {
    std::string line = std::string(program) + ": ";
    const bool x = is_set(environment.display), wayland = is_set(environment.wayland_display);
    if (!x && !wayland) {
        std::vector<std::string> ways{"run it on a desktop"};
        if (offered.terminal) ways.push_back("with --terminal in a terminal");
        if (offered.capture) ways.push_back("record it with loader-capture");
        return line + "no display to open a window on (DISPLAY is not set): " + any_of(ways);
    }
    // A driver asked for by name: SDL's own reason is the one that helps.
    if (is_set(environment.video_driver))
        return line + "cannot open a window with SDL_VIDEODRIVER=" + environment.video_driver + ": " + std::string(why);
    std::string named;
    if (x) named = std::string("DISPLAY=") + environment.display;
    if (x && wayland) named += ", ";
    if (wayland) named += std::string("WAYLAND_DISPLAY=") + environment.wayland_display;
    line += "cannot connect to the display (" + named + "): is it running, and open to this user?";
    if (offered.terminal) line += " Or run it with --terminal in a terminal";
    return line;
}

}  // namespace loader::programs
