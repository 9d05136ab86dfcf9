#include "program_main.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "program_options.hpp"
#include "where_to_play.hpp"
#if LOADER_HAVE_WINDOW
#include "run_window.hpp"
#endif
#if LOADER_HAVE_WINDOW_ICONS
#include "window_icons.hpp"
#endif
#if LOADER_HAVE_TERMINAL
#include "run_terminal.hpp"
#endif
#if LOADER_HAVE_DOOR
#include "run_door.hpp"
#endif
#if LOADER_HAVE_SAVER
#include "run_saver.hpp"
#include "saver_options.hpp"
#endif

namespace loader::programs {

namespace {

// A full disk or a closed pipe is an error too, not a silent success.
int print_to_stdout(const char* title, const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to stdout: %s\n", title, std::strerror(errno));
        return 1;
    }
    return 0;
}

// What the environment adds to the command line, which wins; false after a bad value was reported.
bool settle_from_environment(const char* title, program_options& options) {
#if LOADER_HAVE_WINDOW
    if (options.window.presenter == window::presenter_kind::automatic) {
        std::string error;
        options.window.presenter = presenter_from_environment(std::getenv("LOADER_PRESENTER"), error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", title, error.c_str());
            return false;
        }
    }
    if (!options.window.look) {
        std::string error;
        options.window.look = look_from_environment(std::getenv("LOADER_LOOK"), error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", title, error.c_str());
            return false;
        }
    }
#endif
#if LOADER_HAVE_TERMINAL
    // LOADER_TERMINAL as if it were --terminal.
    const terminal::environment_request from_environment =
        terminal::terminal_request_from_environment(std::getenv("LOADER_TERMINAL"));
    if (!from_environment.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", title, from_environment.error.c_str());
        return false;
    }
    if (!options.terminal) options.terminal = from_environment.request;
    const terminal::environment_colours colours = terminal::colours_from_environment(std::getenv("LOADER_COLOURS"));
    if (!colours.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", title, colours.error.c_str());
        return false;
    }
    if (!options.colours) options.colours = colours.depth;
#endif
    (void)title, (void)options;
    return true;
}

int play(const loader_program& program, const program_options& options) {
#if LOADER_HAVE_DOOR
    if (options.door) {
        door::door_settings as_door = *options.door;
        as_door.line_bps = options.door_bps;
        as_door.rows = options.rows;
        as_door.seed_cs = options.seed;
        return door::run_door(program, as_door);
    }
#endif
#if LOADER_HAVE_TERMINAL
    terminal::terminal_settings in_terminal;
    in_terminal.mode = options.terminal->mode;
    in_terminal.seed_cs = options.seed;
    in_terminal.depth = options.colours;
    if (options.terminal->wanted) return terminal::run_terminal(program, in_terminal);
#endif
#if LOADER_HAVE_WINDOW
    window::window_settings in_window = window_settings_for(options, isatty(STDOUT_FILENO));
#if LOADER_HAVE_WINDOW_ICONS
    in_window.icon = packaging::window_icon_of(program.name);
#endif
    const window::window_result shown = window::run_window(program, in_window);
    if (!shown.no_display) return shown.exit_status;
#if LOADER_HAVE_TERMINAL
    // No display, but a terminal: play there.
    if (terminal::terminal_at_hand()) return terminal::run_terminal(program, in_terminal);
#endif
    const display_environment environment{std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                          std::getenv("SDL_VIDEODRIVER")};
    other_ways offered;
#if LOADER_HAVE_TERMINAL
    offered.terminal = true;
#endif
#if LOADER_HAVE_CAPTURE
    offered.capture = true;
#endif
    std::fprintf(stderr, "%s\n", no_display_line(program.name, environment, shown.why_no_display, offered).c_str());
    return 1;
#elif LOADER_HAVE_TERMINAL
    return terminal::run_terminal(program, in_terminal);
#else
    // A build with the door alone.
    std::fprintf(stderr, "%s: this build plays only as a door: give --door (see --help)\n", program.name.data());
    return 1;
#endif
}

}  // namespace

namespace {

int program_main_unguarded(const loader_program& program, const char* what_it_does, int argc, char** argv) {
    const char* title = program.name.data();
    std::vector<std::string> args(argv + 1, argv + argc);
#if LOADER_HAVE_SAVER
    // XScreenSaver's options, or XSCREENSAVER_WINDOW, make it a saver; the rest of the line is ours.
    saver::saver_request saver = saver::take_saver_arguments(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (saver.wanted) args = saver.rest;
#endif
    const parsed_program_arguments parsed = parse_program_arguments(args);
    switch (parsed.command) {
        case program_command::help:
            return print_to_stdout(title, program_usage_text(title, what_it_does));
        case program_command::version:
            return print_to_stdout(title, version_text(title));
        case program_command::bad_arguments:
            std::fprintf(stderr, "%s: %s (see --help)\n", title, parsed.error.c_str());
            return exit_bad_arguments;
        case program_command::run:
            break;
    }
#if LOADER_HAVE_SAVER
    if (!saver.error.empty()) {
        std::fprintf(stderr, "%s: %s (see --help)\n", title, saver.error.c_str());
        return exit_bad_arguments;
    }
#if LOADER_HAVE_TERMINAL
    // XSCREENSAVER_WINDOW left in a shell's environment does not outweigh --terminal typed there.
    if (saver.by_variable_alone && parsed.options.terminal) saver.wanted = false;
#endif
#if LOADER_HAVE_DOOR
    if (saver.by_variable_alone && parsed.options.door) saver.wanted = false;
#endif
    if (saver.wanted) {
        saver.settings.seed = parsed.options.seed;
        std::string error;
        saver.settings.look = parsed.options.window.look
                                  ? *parsed.options.window.look
                                  : look_from_environment(std::getenv("LOADER_LOOK"), error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", title, error.c_str());
            return exit_bad_arguments;
        }
        return saver::run_saver(program, saver.settings);
    }
#endif
    program_options options = parsed.options;
    if (!settle_from_environment(title, options)) return exit_bad_arguments;
    return play(program, options);
}

}  // namespace

// Caught here, an exception unwinds through every guard on its way (the terminal's settings,
// the window) and ends in one line, not an abort.
int program_main(const loader_program& program, const char* what_it_does, int argc, char** argv) {
    const char* title = program.name.data();
    try {
        return program_main_unguarded(program, what_it_does, argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", title);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", title, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: stopped by an unexpected error\n", title);
    }
    return 1;
}

}  // namespace loader::programs
