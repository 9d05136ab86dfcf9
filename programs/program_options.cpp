#include "program_options.hpp"

#include "option_table.hpp"

namespace loader::programs {

namespace {

using options::quoted;
using options::takes;
using parsed = parsed_program_arguments;

std::string ask_for_help(parsed& into, std::string_view) {
    into.command = program_command::help;
    return {};
}

std::string ask_for_version(parsed& into, std::string_view) {
    into.command = program_command::version;
    return {};
}

std::string set_seed(parsed& into, std::string_view value) {
    return options::parse_seed("--seed", value, into.options.seed);
}

#if LOADER_HAVE_WINDOW
namespace window_layer = window;
#elif LOADER_HAVE_WIN32
namespace window_layer = win32;
#endif

#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
std::string set_fullscreen(parsed& into, std::string_view) {
    into.options.window.fullscreen = true;
    return {};
}

std::string set_window_size(parsed& into, std::string_view value) {
    using window_layer::max_window_side, window_layer::min_window_height, window_layer::min_window_width;
    const std::size_t x = value.find('x');
    const auto width = options::parse_whole(value.substr(0, x), min_window_width, max_window_side);
    const auto height = x == std::string_view::npos
                            ? std::nullopt
                            : options::parse_whole(value.substr(x + 1), min_window_height, max_window_side);
    if (!width || !height)
        return "--window: " + quoted(value) + " is not WIDTHxHEIGHT from " + std::to_string(min_window_width) + "x" +
               std::to_string(min_window_height) + " to " + std::to_string(max_window_side) + "x" +
               std::to_string(max_window_side);
    into.options.window.size = window_layer::window_size{static_cast<int>(*width), static_cast<int>(*height)};
    return {};
}
#endif

#if LOADER_HAVE_WINDOW

std::string set_presenter(parsed& into, std::string_view value) {
    const auto kind = window::presenter_named(value);
    if (!kind) return "--presenter: " + quoted(value) + " is not surface or gpu";
    into.options.window.presenter = *kind;
    return {};
}
#endif

#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
std::string set_look(parsed& into, std::string_view value) {
    screen_look look = screen_look::plain;
    if (!look_named(std::string(value).c_str(), look)) return "--look: " + quoted(value) + " is not plain or crt";
    into.options.window.look = look;
    return {};
}
#endif

#if LOADER_HAVE_TERMINAL
std::string set_terminal(parsed& into, std::string_view value) {
    if (value.empty()) {
        into.options.terminal = terminal::terminal_request{true, std::nullopt};
        return {};
    }
    const auto request = terminal::terminal_request_named(value);
    if (!request) return terminal::bad_terminal_value("--terminal", value);
    into.options.terminal = *request;
    return {};
}

std::string set_colours(parsed& into, std::string_view value) {
    const auto depth = terminal::colour_depth_named(value);
    if (!depth) return terminal::bad_colours_value("--colours", value);
    into.options.colours = *depth;
    return {};
}
#endif

#if LOADER_HAVE_DOOR
std::string set_door(parsed& into, std::string_view value) {
    into.options.door = door::door_settings{};
    if (!value.empty()) into.options.door->drop_file_path = std::string(value);
    return {};
}

// "--door DROPFILE", as a board's command line writes it, as well as --door=DROPFILE.
std::string set_drop_file(parsed& into, std::string_view value) {
    if (!into.options.door || into.options.door->drop_file_path) return "unexpected argument " + quoted(value);
    into.options.door->drop_file_path = std::string(value);
    return {};
}

std::string set_door_bps(parsed& into, std::string_view value) {
    const auto bps = options::parse_whole(value, 0, 100'000'000);
    if (!bps) return "--door-bps: " + quoted(value) + " is not a whole number from 0 to 100000000";
    into.options.door_bps = *bps;
    return {};
}

std::string set_rows(parsed& into, std::string_view value) {
    const auto rows = options::parse_whole(value, door::fewest_rows, door::most_rows);
    if (!rows)
        return "--rows: " + quoted(value) + " is not " + std::to_string(door::fewest_rows) + " or " +
               std::to_string(door::most_rows);
    into.options.rows = static_cast<int>(*rows);
    return {};
}
#endif

const options::option_row<parsed> known_options[] = {
#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
    {{"--fullscreen", "", "start fullscreen"}, set_fullscreen},
#endif
    {{"--seed", "N",
      "the random seed, 0 to 4294967295, in place of the time\n"
      "of day: the same run every time, as loader-capture's",
      takes::value},
     set_seed},
#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
    {{"--window", "WIDTHxHEIGHT",
      "the window's size, at least 320x240 (default: 80% of\n"
      "the desktop's height, at 4:3)",
      takes::value},
     set_window_size},
#endif
#if LOADER_HAVE_WINDOW
    {{"--presenter", "KIND",
      "surface: drawn on the window's own surface, scaled\n"
      "on the CPU; gpu: through the GPU (default: surface\n"
      "on a software renderer, gpu on a real one; also\n"
      "LOADER_PRESENTER=KIND, which this overrides)",
      takes::value},
     set_presenter},
#endif
#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
    {{"--look", "LOOK",
      "plain: square pixels; crt: the scan lines and grille\n"
      "of a VGA monitor, where the picture is at least 1000\n"
      "pixels tall (default: plain; also LOADER_LOOK=LOOK,\n"
      "which this overrides)",
      takes::value},
     set_look},
#endif
#if LOADER_HAVE_TERMINAL
    {{"--terminal", "MODE",
      "play in this terminal, in MODE blocks, sixel or kitty\n"
      "(default: auto, as the terminal answers); also as\n"
      "LOADER_TERMINAL=MODE. Without a display it plays\n"
      "in the terminal anyway",
      takes::optional_value},
     set_terminal},
    {{"--colours", "DEPTH",
      "the terminal's colours, 24bit, 256 or 16, in place of\n"
      "what COLORTERM and the terminal's answers say; also\n"
      "LOADER_COLOURS=DEPTH, which this overrides",
      takes::value},
     set_colours},
#endif
#if LOADER_HAVE_DOOR
#if LOADER_HAVE_WIN32
    // A Windows board hands its caller on a socket, never on standard streams.
    {{"--door", "DROPFILE",
      "play as a BBS door, in CP437 ANSI, for the caller on\n"
      "the socket DROPFILE (a DOOR32.SYS of comm type 2,\n"
      "also as --door DROPFILE) names",
      takes::optional_value},
     set_door},
#else
    {{"--door", "DROPFILE",
      "play as a BBS door, in CP437 ANSI, for the caller on\n"
      "standard input and output or where DROPFILE (a\n"
      "DOOR32.SYS, also as --door DROPFILE) says",
      takes::optional_value},
     set_door},
#endif
    {{"--door-bps", "BPS",
      "the caller's line speed for --door, in bits a second,\n"
      "in place of the drop file's; 0: no limit",
      takes::value},
     set_door_bps},
#if LOADER_HAVE_WIN32
    {{"--rows", "N",
      "the caller's screen rows for --door, 24 or 25\n"
      "(default: 25)",
      takes::value},
     set_rows},
#else
    {{"--rows", "N",
      "the caller's screen rows for --door, 24 or 25\n"
      "(default: the terminal's size, else 25)",
      takes::value},
     set_rows},
#endif
#endif
    {{"--help", "", "print this and exit", takes::nothing, true}, ask_for_help},
    {{"--version", "", "print the version and exit", takes::nothing, true}, ask_for_version},
};

}  // namespace

parsed_program_arguments parse_program_arguments(const std::vector<std::string>& args) {
    parsed result;
#if LOADER_HAVE_DOOR
    std::string error = options::parse_with_table<parsed>(args, known_options, result, set_drop_file);
    if (error.empty() && !result.options.door && (result.options.door_bps || result.options.rows))
        error = std::string(result.options.rows ? "--rows" : "--door-bps") + " is for --door";
#else
    std::string error = options::parse_with_table<parsed>(args, known_options, result);
#endif
    if (error.empty()) return result;
    parsed bad;
    bad.command = program_command::bad_arguments;
    bad.error = std::move(error);
    return bad;
}

std::string program_usage_text(std::string_view program, std::string_view what_it_does) {
    const std::vector<const options::option_text*> rows = options::texts_of<parsed>(known_options);
    const std::string start = "usage: " + std::string(program);
    std::string text = start + options::usage_options(rows, start.size(), start.size()) + "\n" +
                       std::string(what_it_does) + "\n";
#if LOADER_HAVE_WINDOW
    text +=
        "A keystroke in the window, Ctrl+C included, ends it with the credits;\n"
        "Alt+Enter toggles fullscreen; Ctrl+C in the terminal ends it at once.\n";
#elif LOADER_HAVE_WIN32
    text +=
        "A keystroke in the window ends it with the credits; Alt+Enter toggles\n"
        "fullscreen; Ctrl+C in the console ends it at once. /? is --help.\n";
#else
    text += "A keystroke ends it with the credits; Ctrl+C ends it at once.\n";
#endif
    text += options::options_help(rows, 25);
#if LOADER_HAVE_SAVER
    text +=
        "As a screensaver hack (XScreenSaver, xsecurelock, MATE; see efhc(6x)):\n"
        "  --root, --window-id ID, --fps, --cycle MINUTES (a fresh run every MINUTES,\n"
        "  default 20), with one dash or two, -window (one dash: a window of its\n"
        "  own), or XSCREENSAVER_WINDOW set: it draws into that window, and keys do\n"
        "  nothing.\n";
#endif
#if LOADER_HAVE_WIN32
    text +=
        "Exit status: 0 when it ends or its window is closed, 1 when no window opens,\n"
        "2 for bad arguments, 130 on Ctrl+C.\n";
#else
    text +=
        "Exit status: 0 when it ends or its window is closed, 1 when no window opens\n"
        "(and it cannot play in the terminal), 2 for bad arguments, 128 + the signal\n"
        "number on SIGINT, SIGTERM or SIGHUP.\n";
#endif
#if LOADER_HAVE_DOOR
#if LOADER_HAVE_WIN32
    text += "As a door: 2 for a bad drop file, 129 when the caller hangs up (BBS.txt).\n";
#else
    text += "As a door: 2 for a bad drop file, 129 when the caller hangs up (docs/bbs.md).\n";
#endif
#endif
    return text;
}

#if LOADER_HAVE_WINDOW
window::presenter_kind presenter_from_environment(const char* value, std::string& error) {
    error.clear();
    if (!value || !*value) return window::presenter_kind::automatic;
    const auto kind = window::presenter_named(value);
    if (kind) return *kind;
    error = "LOADER_PRESENTER: " + quoted(value) + " is not surface or gpu";
    return window::presenter_kind::automatic;
}
#endif

#if LOADER_HAVE_WINDOW || LOADER_HAVE_WIN32
screen_look look_from_environment(const char* value, std::string& error) {
    error.clear();
    screen_look look = screen_look::plain;
    if (!value || !*value || look_named(value, look)) return look;
    error = "LOADER_LOOK: " + quoted(value) + " is not plain or crt";
    return screen_look::plain;
}
#endif

std::string version_text(std::string_view program) { return std::string(program) + " " LOADER_VERSION "\n"; }

}  // namespace loader::programs
