#include "capture_options.hpp"

#include <charconv>

#include "capture_output.hpp"
#include "key_names.hpp"
#include "program_list.hpp"

namespace loader::capture {

namespace {

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr int max_whole_second_digits = 9;  // keeps every time far inside 64 bits of nanoseconds

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An argument echoed in an error line: quoted, cut short, control bytes written as \xNN so
// a stray escape sequence cannot reach the terminal.
std::string quoted(std::string_view text) {
    constexpr std::size_t most_shown = 40;  // characters shown, an escaped byte counting as its four
    std::string out = "\"";
    std::size_t shown = 0;
    for (; shown < text.size() && out.size() <= most_shown; ++shown) {
        const auto c = static_cast<unsigned char>(text[shown]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out += '"';
    if (shown < text.size()) out += " (cut, " + std::to_string(text.size()) + " characters)";
    return out;
}

// Longer key names are case-blind ("F1", "SPACE"); a single letter keeps its case, as its keystroke does.
std::optional<key> key_named(std::string_view name) {
    if (name.size() <= 1) return live::key_from_name(name);
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return live::key_from_name(lower);
}

// A whole number in [low, high], digits only.
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high) {
    if (!all_digits(text) || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    if (value < low || value > high) return std::nullopt;
    return value;
}

// A decimal number such as "70.086": digits, optionally a point and more digits.
std::optional<double> parse_decimal(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!whole.empty() && !all_digits(whole)) return std::nullopt;
    if (point != std::string_view::npos && !all_digits(fraction)) return std::nullopt;
    if (whole.size() > 15) return std::nullopt;
    // Correctly rounded, so "70.086" is the same double as the literal 70.086.
    double value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct option_table_entry {
    std::string_view name;
    bool takes_value;
};

// The outputs' options are the rows of output_formats().
constexpr option_table_entry known_options[] = {
    {"--seed", true},  {"--keys", true},    {"--until", true},      {"--rate", true},         {"--scale", true},
    {"--quiet", false}, {"--help", false}, {"--version", false}, {"--video-size", true}, {"--video-format", true},
};
constexpr option_table_entry output_option = {"output", true};

// "WIDTHxHEIGHT", both even (4:2:0 halves them), 16 to 7680 by 16 to 4320.
std::string parse_video_size(const std::string& value, capture_options& options) {
    const std::size_t x = value.find('x');
    const auto width = x == std::string::npos ? std::nullopt : parse_whole(value.substr(0, x), 16, 7680);
    const auto height = x == std::string::npos ? std::nullopt : parse_whole(value.substr(x + 1), 16, 4320);
    if (!width || !height) return quoted(value) + " is not WIDTHxHEIGHT from 16x16 to 7680x4320";
    if (*width % 2 || *height % 2) return quoted(value) + " is odd: the width and height must be even";
    options.video_width = static_cast<int>(*width);
    options.video_height = static_cast<int>(*height);
    return {};
}

const option_table_entry* find_option(std::string_view name) {
    for (const option_table_entry& o : known_options)
        if (o.name == name) return &o;
    return output_format_named(name) ? &output_option : nullptr;
}

// Applies one option's value; returns an error line or an empty string.
std::string apply_option(capture_options& options, std::string_view name, const std::string& value,
                         bool& video_size_given, bool& video_format_given) {
    const std::string prefix = std::string(name) + ": ";
    if (name == "--seed") {
        const auto seed = parse_whole(value, 0, 4'294'967'295);
        if (!seed) return prefix + quoted(value) + " is not a whole number from 0 to 4294967295";
        options.seed = *seed;
    } else if (name == "--keys") {
        std::string error;
        auto keys = parse_key_events(value, error);
        if (!keys) return prefix + error;
        options.keys = std::move(*keys);
    } else if (name == "--until") {
        std::string error;
        const auto until_ns = parse_seconds_ns(value, error);
        if (!until_ns) return prefix + error;
        if (*until_ns == 0) return prefix + "must be more than 0 seconds";
        options.until_ns = *until_ns;
    } else if (name == "--rate") {
        const auto rate = parse_decimal(value);
        if (!rate || *rate < 1 || *rate > 1000)
            return prefix + quoted(value) + " is not a number of frames a second from 1 to 1000";
        options.rate_hz = *rate;
        options.rate_given = true;
    } else if (name == "--scale") {
        const auto scale = parse_whole(value, 1, 8);
        if (!scale) return prefix + quoted(value) + " is not a whole number from 1 to 8";
        options.scale = static_cast<int>(*scale);
        options.scale_given = true;
    } else if (name == "--video-size") {
        const std::string error = parse_video_size(value, options);
        if (!error.empty()) return prefix + error;
        video_size_given = true;
    } else if (name == "--video-format") {
        const auto format = video_format_named(value);
        if (!format) return prefix + quoted(value) + " is not mkv, mp4 or webm";
        options.video = *format;
        video_format_given = true;
    } else if (const output_format* format = output_format_named(name)) {
        if (value.empty()) return prefix + "needs a file or directory name, not an empty one";
        options.*format->path = value;
    }
    return {};
}

// The video's format and size, once every option is in.
std::string settle_video(capture_options& options, bool format_given, bool size_given) {
    if (options.video_path.empty()) return {};
    const auto by_name = video_format_of_file_name(options.video_path);
    if (!format_given && !by_name)
        return "--video: cannot tell the format of " + quoted(options.video_path) +
               " (name it .mkv, .mp4 or .webm, or give --video-format)";
    if (format_given && by_name && *by_name != options.video)
        return "--video-format " + std::string(video_format_name(options.video)) + " does not match the name " +
               quoted(options.video_path);
    if (!format_given) options.video = *by_name;
    if (!size_given && options.scale_given) {
        options.video_width = 320 * options.scale;
        options.video_height = 240 * options.scale;
    } else if (!size_given && options.video == video_format::mkv) {
        // An archive keeps every pixel as it was: nothing blended.
        options.video_width = native_video_width;
        options.video_height = native_video_height;
        options.video_native = true;
    }
    return {};
}

}  // namespace

std::optional<std::int64_t> parse_seconds_ns(std::string_view text, std::string& error) {
    if (!text.empty() && text[0] == '-') {
        error = quoted(text) + ": times must not be negative";
        return std::nullopt;
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const bool whole_ok = whole.empty() ? point != std::string_view::npos : all_digits(whole);
    const bool fraction_ok = point == std::string_view::npos || all_digits(fraction);
    if (!whole_ok || !fraction_ok || (whole.empty() && fraction.empty()) ||
        whole.size() > max_whole_second_digits) {
        error = quoted(text) + " is not a number of seconds (e.g. 8 or 2.5, below 1000000000)";
        return std::nullopt;
    }
    std::int64_t ns = 0;
    for (char c : whole) ns = ns * 10 + (c - '0');
    ns *= ns_per_second;
    // Decimal digits to nanoseconds exactly; digits past the ninth are below a nanosecond.
    std::int64_t place = ns_per_second / 10;
    for (std::size_t i = 0; i < fraction.size(); ++i, place /= 10) {
        if (place == 0 && fraction[i] != '0') {
            // Dropping them would turn "0.0000000001" into 0 without a word.
            error = quoted(text) + " has digits below a nanosecond";
            return std::nullopt;
        }
        ns += (fraction[i] - '0') * place;
    }
    return ns;
}

std::optional<std::vector<scheduled_key>> parse_key_events(std::string_view text, std::string& error) {
    std::vector<scheduled_key> keys;
    if (text.empty()) return keys;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view event = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (event.empty()) {
            error = "an empty event in " + quoted(text);
            return std::nullopt;
        }
        const std::size_t at = event.rfind('@');
        if (at == std::string_view::npos) {
            error = quoted(event) + " has no @SECONDS (write e.g. space@8)";
            return std::nullopt;
        }
        const std::string_view name = event.substr(0, at);
        const auto pressed = key_named(name);
        if (!pressed) {
            error = "bad key name " + quoted(name) + " in " + quoted(event);
            return std::nullopt;
        }
        std::string time_error;
        const auto at_ns = parse_seconds_ns(event.substr(at + 1), time_error);
        if (!at_ns) {
            error = "bad time in " + quoted(event) + ": " + time_error;
            return std::nullopt;
        }
        keys.push_back({*at_ns, *pressed});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return keys;
}

parsed_arguments parse_capture_arguments(const std::vector<std::string>& args) {
    parsed_arguments result;
    capture_options options;
    options.keys = {{60 * ns_per_second, space_key}};
    bool have_program = false;
    bool video_size_given = false, video_format_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 1 && arg[0] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const option_table_entry* option = find_option(name);
            if (!option) {
                result.error = "unknown option " + quoted(name);
                return result;
            }
            if (!option->takes_value) {
                if (equals != std::string::npos) {
                    result.error = name + " takes no value";
                    return result;
                }
                if (name == "--help" || name == "--version") {
                    (name == "--help" ? result.help : result.version) = true;
                    return result;
                }
                options.quiet = true;
                continue;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                result.error = name + " needs a value";
                return result;
            }
            result.error = apply_option(options, name, value, video_size_given, video_format_given);
            if (!result.error.empty()) return result;
        } else if (!have_program) {
            const loader_program* program = program_named(arg);
            if (!program) {
                result.error = "unknown program " + quoted(arg) + " (" + program_names(" or ") + ")";
                return result;
            }
            options.program = program;
            have_program = true;
        } else {
            result.error = "unexpected argument " + quoted(arg) + " (one program only)";
            return result;
        }
    }
    if (!have_program) {
        result.error = "no program given (" + program_names(" or ") + ")";
        return result;
    }
    result.error = settle_video(options, video_format_given, video_size_given);
    if (!result.error.empty()) return result;
    result.options = std::move(options);
    return result;
}

double video_constant_rate_hz(const capture_options& options) {
    if (options.rate_given) return options.rate_hz;
    return options.video == video_format::mkv ? 0 : default_constant_video_rate_hz;
}

std::string usage_text() {
    return "usage: loader-capture " + program_names("|") + " [--seed N] [--keys EVENTS] [--until SECONDS] [--rate HZ]\n"
           "                      [--quiet] [--scale N] [--video-size WxH] [--video-format mkv|mp4|webm]\n" +
           output_usage_lines(22) +
           "Runs a loader on virtual time and writes what the screen showed.\n"
           "  --seed N         the time of day the loader seeds its random source from, in hundredths (default 1)\n"
           "  --keys EVENTS    comma-separated KEY@SECONDS key presses (default space@60; \"\" for none);\n"
           "                   KEY: a letter or digit, space, enter, esc, tab, backspace, f1..f12,\n"
           "                   left, right, up, down, shift, ctrl, alt, ctrl-break (any case)\n"
           "  --until SECONDS  stop after this much virtual time if the loader has not ended (default 600)\n"
           "  --rate HZ        frames a virtual second, 1 to 1000 (default VGA's 70.086)\n"
           "  --quiet          no progress line on a terminal\n"
           "Outputs, any number of them in one run:\n" +
           output_help_lines() +
           "  --scale N        the GIF's (and video's) scale N, 1 to 8 (default 2)\n"
           "  --video-size WxH the video's size, even (default 1440x1080, or 320N x 240N with --scale;\n"
           "                   .mkv: the picture's own 640x400, shown 4:3)\n"
           "  --video-format F mkv, mp4 or webm, for a name without the extension (such as -)\n"
           "  --help           print this and exit\n"
           "  --version        print the version and exit\n"
           "FILE may be a FIFO or a device, written as it is, or - for standard output.\n"
           "Exit status: 0 the loader ended, 3 --until stopped it, 2 bad arguments, 1 an output failed.\n";
}

std::string version_text() { return "loader-capture " LOADER_VERSION "\n"; }

}  // namespace loader::capture
