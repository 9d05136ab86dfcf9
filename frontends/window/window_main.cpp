#include "window_main.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_terminal.hpp"
#include "run_window.hpp"
#include "window_options.hpp"

namespace loader::window {

namespace {

// A full disk or a closed pipe is an error too, not a silent success.
int print_to_stdout(const char* title, const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to stdout: %s\n", title, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int window_main(const loader_program& program, const char* what_it_does, int argc, char** argv) {
    const char* title = program.name.data();
    const parsed_window_arguments parsed = parse_window_arguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.command) {
        case window_command::help:
            return print_to_stdout(title, window_usage_text(title, what_it_does));
        case window_command::version:
            return print_to_stdout(title, version_text(title));
        case window_command::bad_arguments:
            std::fprintf(stderr, "%s: %s (see --help)\n", title, parsed.error.c_str());
            return exit_bad_arguments;
        case window_command::run:
            break;
    }
    window_options options = parsed.options;
    if (options.presenter == presenter_kind::automatic) {
        std::string error;
        options.presenter = presenter_from_environment(std::getenv("LOADER_PRESENTER"), error);
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", title, error.c_str());
            return exit_bad_arguments;
        }
    }
    // LOADER_TERMINAL as if it were --terminal; the command line wins.
    const terminal::environment_request from_environment =
        terminal::terminal_request_from_environment(std::getenv("LOADER_TERMINAL"));
    if (!from_environment.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", title, from_environment.error.c_str());
        return exit_bad_arguments;
    }
    const terminal::terminal_request request = parsed.options.terminal.value_or(from_environment.request);
    terminal::terminal_settings in_terminal;
    in_terminal.mode = request.mode;
    in_terminal.seed_cs = parsed.options.seed;
    if (request.wanted) return terminal::run_terminal(program, in_terminal);
    // No display, but a terminal: play there.
    return run_window(program, options, [&] {
        return terminal::terminal_at_hand() ? terminal::run_terminal(program, in_terminal) : -1;
    });
}

}  // namespace loader::window
