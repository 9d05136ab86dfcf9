#include "window_options.hpp"

#include <algorithm>
#include <charconv>

namespace loader::window {

namespace {

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// A whole number in [low, high], digits only: no sign, no spaces.
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Each option's effect; returns an error line, or an empty string.
using apply_function = std::string (*)(parsed_window_arguments& into, std::string_view value);

std::string ask_for_help(parsed_window_arguments& into, std::string_view) {
    into.command = window_command::help;
    return {};
}

std::string ask_for_version(parsed_window_arguments& into, std::string_view) {
    into.command = window_command::version;
    return {};
}

std::string set_fullscreen(parsed_window_arguments& into, std::string_view) {
    into.options.fullscreen = true;
    return {};
}

std::string set_seed(parsed_window_arguments& into, std::string_view value) {
    // The same range as loader-capture's --seed, so any of its runs can be watched.
    const auto seed = parse_whole(value, 0, 4'294'967'295);
    if (!seed) return "--seed: " + quoted(value) + " is not a whole number from 0 to 4294967295";
    into.options.seed = *seed;
    return {};
}

std::string set_window_size(parsed_window_arguments& into, std::string_view value) {
    const std::size_t x = value.find('x');
    const auto width = parse_whole(value.substr(0, x), min_window_width, max_window_side);
    const auto height =
        x == std::string_view::npos ? std::nullopt : parse_whole(value.substr(x + 1), min_window_height, max_window_side);
    if (!width || !height)
        return "--window: " + quoted(value) + " is not WIDTHxHEIGHT from " + std::to_string(min_window_width) + "x" +
               std::to_string(min_window_height) + " to " + std::to_string(max_window_side) + "x" +
               std::to_string(max_window_side);
    into.options.size = window_size{static_cast<int>(*width), static_cast<int>(*height)};
    return {};
}

std::string set_presenter(parsed_window_arguments& into, std::string_view value) {
    const auto kind = presenter_named(value);
    if (!kind) return "--presenter: " + quoted(value) + " is not surface or gpu";
    into.options.presenter = *kind;
    return {};
}

std::string set_terminal(parsed_window_arguments& into, std::string_view value) {
    if (value.empty()) {
        into.options.terminal = terminal::terminal_request{true, std::nullopt};
        return {};
    }
    const auto request = terminal::terminal_request_named(value);
    if (!request) return terminal::bad_terminal_value("--terminal", value);
    into.options.terminal = *request;
    return {};
}

// One row an option: what it is called, the name of its value ("" for none),
// its lines for --help and what it does. The usage line and --help come from here.
struct option_entry {
    std::string_view name;
    std::string_view value_name;
    std::string_view help;  // lines after the first are indented under it
    apply_function apply;
    bool answered_at_once = false;  // help and version: not listed on the usage line
    bool value_optional = false;    // the value only as --name=value
};

constexpr option_entry known_options[] = {
    {"--fullscreen", "", "start fullscreen", set_fullscreen},
    {"--seed", "N",
     "seed the random source with N (0 to 4294967295), in\n"
     "place of the time of day, as in loader-capture",
     set_seed},
    {"--window", "WIDTHxHEIGHT",
     "the window's size, at least 320x240 (default: 80% of\n"
     "the desktop's height, at 4:3)",
     set_window_size},
    {"--presenter", "KIND",
     "surface: drawn on the window's own surface, scaled\n"
     "on the CPU; gpu: through the GPU (default: surface\n"
     "on a software renderer, gpu on a real one; also\n"
     "LOADER_PRESENTER=KIND, which this overrides)",
     set_presenter},
    {"--terminal", "MODE",
     "play in this terminal, in MODE blocks, sixel or kitty\n"
     "(default: auto, as the terminal answers); also as\n"
     "LOADER_TERMINAL=MODE. Without a display it plays\n"
     "in the terminal anyway",
     set_terminal, false, true},
    {"--help", "", "print this and exit", ask_for_help, true},
    {"--version", "", "print the version and exit", ask_for_version, true},
};

std::string name_and_value(const option_entry& o) {
    std::string text(o.name);
    if (o.value_optional) text += "[=" + std::string(o.value_name) + "]";
    else if (!o.value_name.empty()) text += " " + std::string(o.value_name);
    return text;
}

const option_entry* find_option(std::string_view name) {
    for (const option_entry& o : known_options)
        if (o.name == name) return &o;
    return nullptr;
}

parsed_window_arguments bad(std::string error) {
    parsed_window_arguments result;
    result.command = window_command::bad_arguments;
    result.error = std::move(error);
    return result;
}

}  // namespace

parsed_window_arguments parse_window_arguments(const std::vector<std::string>& args) {
    parsed_window_arguments result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') return bad("unexpected argument " + quoted(arg));
        // --name=value or --name value, as loader-capture takes them.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const option_entry* option = find_option(name);
        if (!option) return bad("unknown option " + quoted(name));
        std::string_view value;
        if (option->value_optional) {
            if (equals != std::string_view::npos) value = arg.substr(equals + 1);
            if (equals != std::string_view::npos && value.empty()) return bad(std::string(name) + " needs a value after =");
        } else if (option->value_name.empty()) {
            if (equals != std::string_view::npos) return bad(std::string(name) + " takes no value");
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return bad(std::string(name) + " needs a value");
        }
        std::string error = option->apply(result, value);
        if (!error.empty()) return bad(std::move(error));
        // Help and version are answered at once, whatever follows.
        if (result.command != window_command::run) return result;
    }
    return result;
}

std::string window_usage_text(std::string_view program, std::string_view what_it_does) {
    constexpr std::size_t help_column = 25;
    // The usage line wraps before 80 columns, carrying on under the first option.
    constexpr std::size_t usage_width = 80;
    std::string text = "usage: " + std::string(program);
    const std::size_t indent = text.size();
    std::size_t line_start = 0;
    for (const option_entry& o : known_options) {
        if (o.answered_at_once) continue;
        const std::string item = " [" + name_and_value(o) + "]";
        if (text.size() - line_start + item.size() >= usage_width) {
            text += "\n";
            line_start = text.size();
            text += std::string(indent, ' ');
        }
        text += item;
    }
    text += "\n" + std::string(what_it_does) +
            "\n"
            "A keystroke in the window, Ctrl+C included, ends it with the credits;\n"
            "Alt+Enter toggles fullscreen; Ctrl+C in the terminal ends it at once.\n";
    for (const option_entry& o : known_options) {
        std::string line = "  " + name_and_value(o);
        line.resize(std::max(help_column, line.size() + 2), ' ');
        std::string_view help = o.help;
        while (true) {
            const std::size_t end = help.find('\n');
            text += line + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            line.assign(help_column, ' ');
        }
    }
    text +=
        "Exit status: 0 when it ends or its window is closed, 1 when no window opens\n"
        "(and it cannot play in the terminal), 2 for bad arguments, 128 + the signal\n"
        "number on SIGINT, SIGTERM or SIGHUP.\n";
    return text;
}

presenter_kind presenter_from_environment(const char* value, std::string& error) {
    error.clear();
    if (!value || !*value) return presenter_kind::automatic;
    const auto kind = presenter_named(value);
    if (kind) return *kind;
    error = "LOADER_PRESENTER: " + quoted(value) + " is not surface or gpu";
    return presenter_kind::automatic;
}

std::string version_text(std::string_view program) { return std::string(program) + " " LOADER_VERSION "\n"; }

}  // namespace loader::window
