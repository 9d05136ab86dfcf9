#include "capture_options.hpp"

#include <charconv>

#include "capture_output.hpp"
#include "crt.hpp"
#include "key_names.hpp"
#include "option_table.hpp"
#include "program_list.hpp"

namespace loader::capture {

namespace {

using options::parse_whole;
using options::quoted;
using options::takes;

constexpr std::int64_t ns_per_second = 1'000'000'000;
constexpr int max_whole_second_digits = 9;  // keeps every time far inside 64 bits of nanoseconds

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Longer key names are case-blind ("F1", "SPACE"); a single letter keeps its case, as its keystroke does.
std::optional<key> key_named(std::string_view name) {
    if (name.size() <= 1) return live::key_from_name(name);
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return live::key_from_name(lower);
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

// What the command line has given so far.
struct parse_state {
    capture_options options;
    bool have_program = false;
    bool video_size_given = false, video_format_given = false;
    bool help = false, version = false;
    bool ans_given = false;  // a setting only an ANSImation has
};

std::string set_seed(parse_state& s, std::string_view value) {
    std::optional<std::int64_t> seed;
    std::string error = options::parse_seed("--seed", value, seed);
    if (seed) s.options.seed = *seed;
    return error;
}

std::string set_keys(parse_state& s, std::string_view value) {
    std::string error;
    auto keys = parse_key_events(value, error);
    if (!keys) return "--keys: " + error;
    s.options.keys = std::move(*keys);
    return {};
}

std::string set_until(parse_state& s, std::string_view value) {
    std::string error;
    const auto until_ns = parse_seconds_ns(value, error);
    if (!until_ns) return "--until: " + error;
    if (*until_ns == 0) return "--until: must be more than 0 seconds";
    s.options.until_ns = *until_ns;
    return {};
}

std::string set_rate(parse_state& s, std::string_view value) {
    const auto rate = parse_decimal(value);
    if (!rate || *rate < 1 || *rate > 1000)
        return "--rate: " + quoted(value) + " is not a number of frames a second from 1 to 1000";
    s.options.rate_hz = *rate;
    s.options.rate_given = true;
    return {};
}

std::string set_quiet(parse_state& s, std::string_view) {
    s.options.quiet = true;
    return {};
}

std::string set_scale(parse_state& s, std::string_view value) {
    const auto scale = parse_whole(value, 1, 8);
    if (!scale) return "--scale: " + quoted(value) + " is not a whole number from 1 to 8";
    s.options.scale = static_cast<int>(*scale);
    s.options.scale_given = true;
    return {};
}

// "WIDTHxHEIGHT", both even (4:2:0 halves them), 16 to 7680 by 16 to 4320.
std::string set_video_size(parse_state& s, std::string_view value) {
    const std::size_t x = value.find('x');
    const auto width = x == std::string_view::npos ? std::nullopt : parse_whole(value.substr(0, x), 16, 7680);
    const auto height = x == std::string_view::npos ? std::nullopt : parse_whole(value.substr(x + 1), 16, 4320);
    if (!width || !height) return "--video-size: " + quoted(value) + " is not WIDTHxHEIGHT from 16x16 to 7680x4320";
    if (*width % 2 || *height % 2) return "--video-size: " + quoted(value) + " is odd: the width and height must be even";
    s.options.video_width = static_cast<int>(*width);
    s.options.video_height = static_cast<int>(*height);
    s.video_size_given = true;
    return {};
}

std::string set_look(parse_state& s, std::string_view value) {
    if (value == "crt") s.options.video_crt = true;
    else if (value == "plain") s.options.video_crt = false;
    else return "--look: " + quoted(value) + " is not plain or crt";
    return {};
}

std::string set_video_format(parse_state& s, std::string_view value) {
    const auto format = video_format_named(value);
    if (!format) return "--video-format: " + quoted(value) + " is not mkv, mp4 or webm";
    s.options.video = *format;
    s.video_format_given = true;
    return {};
}

std::string set_ans_bps(parse_state& s, std::string_view value) {
    const auto bps = parse_whole(value, 0, 1'000'000);
    if (!bps || (*bps > 0 && *bps < 300))
        return "--ans-bps: " + quoted(value) + " is not 0 or a line speed from 300 to 1000000 bits a second";
    s.options.ans_bps = static_cast<int>(*bps);
    s.ans_given = true;
    return {};
}

std::string set_rows(parse_state& s, std::string_view value) {
    if (value != "24" && value != "25") return "--rows: " + quoted(value) + " is not 24 or 25";
    s.options.ans_rows = value == "24" ? 24 : 25;
    s.ans_given = true;
    return {};
}

std::string set_ans_ice(parse_state& s, std::string_view) {
    s.options.ans_ice = true;
    s.ans_given = true;
    return {};
}

std::string ask_for_help(parse_state& s, std::string_view) {
    s.help = true;
    return {};
}

std::string ask_for_version(parse_state& s, std::string_view) {
    s.version = true;
    return {};
}

std::string set_program(parse_state& s, std::string_view name) {
    if (s.have_program) return "unexpected argument " + quoted(name) + " (one program only)";
    const loader_program* program = program_named(std::string(name));
    if (!program) return "unknown program " + quoted(name) + " (" + program_names(" or ") + ")";
    s.options.program = program;
    s.have_program = true;
    return {};
}

// Every option but the outputs, which are the rows of output_formats(); the help lists the
// settings, then the outputs, then these last two.
constexpr std::size_t answered_at_once_rows = 2;
const options::option_row<parse_state> setting_rows[] = {
    {{"--seed", "N", "the random seed, 0 to 4294967295, in place of the time\n"
      "of day (default 1)",
      takes::value},
     set_seed},
    {{"--keys", "EVENTS",
      "comma-separated KEY@SECONDS key presses (default\n"
      "space@60; \"\" for none); KEY: a letter or digit, space,\n"
      "enter, esc, tab, backspace, f1..f12, left, right, up,\n"
      "down, shift, ctrl, alt, ctrl-break (any case)",
      takes::value},
     set_keys},
    {{"--until", "SECONDS", "stop after this much virtual time if the loader has\n"
      "not ended (default 600)",
      takes::value},
     set_until},
    {{"--rate", "HZ", "frames a virtual second, 1 to 1000 (default VGA's 70.086)", takes::value}, set_rate},
    {{"--quiet", "", "no progress line on a terminal"}, set_quiet},
    {{"--scale", "N", "the GIF's (and video's) scale N, 1 to 8 (default 2)", takes::value}, set_scale},
    {{"--video-size", "WxH",
      "the video's size, even (default 1440x1080, or\n"
      "320N x 240N with --scale; .mkv: the picture's own\n"
      "640x400, shown 4:3)",
      takes::value},
     set_video_size},
    {{"--look", "LOOK",
      "the video's look: plain, or crt (scan lines and grille;\n"
      "at least 1000 pixels tall, default 2880x2160, .mkv\n"
      "1440x1080; GIFs and PNGs stay plain)",
      takes::value},
     set_look},
    {{"--video-format", "F", "mkv, mp4 or webm, for a name without the extension\n"
      "(such as -)", takes::value},
     set_video_format},
    {{"--ans-bps", "N", "the .ans line speed, bits/s (default 38400; 0: untimed)",
      takes::value},
     set_ans_bps},
    {{"--rows", "N", "the .ans rows, 24 or 25 (default 25)", takes::value}, set_rows},
    {{"--ans-ice", "", "the .ans in iCE colour: 16 backgrounds, no blinking"}, set_ans_ice},
    {{"--help", "", "print this and exit", takes::nothing, true}, ask_for_help},
    {{"--version", "", "print the version and exit", takes::nothing, true}, ask_for_version},
};
constexpr std::size_t setting_row_count = std::size(setting_rows);

// The settings' rows, then the outputs'.
std::vector<const options::option_text*> all_option_texts() {
    std::vector<const options::option_text*> texts;
    for (const auto& row : setting_rows) texts.push_back(&row.text);
    for (const output_format& format : output_formats()) texts.push_back(&format.text);
    return texts;
}

// The video's format and size, once every option is in.
std::string settle_video(capture_options& options, bool format_given, bool size_given) {
    if (options.video_path.empty()) return options.video_crt ? "--look crt: only a video (--video) has a look" : "";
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
    } else if (!size_given && options.video_crt && options.video != video_format::mkv) {
        // 4:2:0 keeps colour at half the height: at 1080 rows a blue line's 2.7 rows blur into their gaps.
        options.video_width = 2 * default_video_width;
        options.video_height = 2 * default_video_height;
    } else if (!size_given && options.video == video_format::mkv && !options.video_crt) {
        // An archive keeps every pixel as it was: nothing blended.
        options.video_width = native_video_width;
        options.video_height = native_video_height;
        options.video_native = true;
    }
    if (options.video_crt && !crt_fits(options.video_height))
        return "--look crt: the video is " + std::to_string(options.video_height) +
               " pixels tall, too few for 400 scan lines (at least 1000; see --video-size)";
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
    parse_state state;
    state.options.keys = {{60 * ns_per_second, space_key}};
    const std::vector<const options::option_text*> texts = all_option_texts();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const options::argument_read read = options::read_argument(args, i, texts);
        if (!read.error.empty()) {
            result.error = read.error;
            return result;
        }
        if (read.row == texts.size()) {
            result.error = set_program(state, args[i]);
        } else if (read.row < setting_row_count) {
            result.error = setting_rows[read.row].apply(state, read.value);
        } else {
            const output_format& format = output_formats()[read.row - setting_row_count];
            if (read.value.empty()) result.error = std::string(format.text.name) + ": needs a file or directory name, not an empty one";
            state.options.*format.path = std::string(read.value);
        }
        if (!result.error.empty()) return result;
        if (state.help || state.version) {
            result.help = state.help;
            result.version = state.version;
            return result;
        }
    }
    if (!state.have_program) {
        result.error = "no program given (" + program_names(" or ") + ")";
        return result;
    }
    result.error = settle_video(state.options, state.video_format_given, state.video_size_given);
    if (result.error.empty() && state.ans_given && state.options.ans_path.empty())
        result.error = "--ans-bps, --rows and --ans-ice are the ANSImation's (--ans FILE)";
    if (!result.error.empty()) return result;
    result.options = std::move(state.options);
    return result;
}

double video_constant_rate_hz(const capture_options& options) {
    if (options.rate_given) return options.rate_hz;
    return options.video == video_format::mkv ? 0 : default_constant_video_rate_hz;
}

std::string usage_text() {
    const std::vector<const options::option_text*> texts = all_option_texts();
    const std::span<const options::option_text* const> all(texts);
    const auto settings = all.first(setting_row_count - answered_at_once_rows);
    const auto answered_at_once = all.subspan(setting_row_count - answered_at_once_rows, answered_at_once_rows);
    const auto outputs = all.subspan(setting_row_count);
    constexpr std::size_t help_column = 19, widest = 80;
    const std::string start = "usage: loader-capture " + program_names("|");
    return start + options::usage_options(all, start.size(), 22, widest) + "\n" +
           "Runs a loader on virtual time and writes what the screen showed.\n" +
           options::options_help(settings, help_column) + "Outputs, any number of them in one run:\n" +
           options::options_help(outputs, help_column) + options::options_help(answered_at_once, help_column) +
           "FILE may be a FIFO or a device, written as it is, or - for standard output.\n"
           "A FILE is replaced, keeping mode and owner; other hard links keep the old file.\n"
           "Exit status: 0 the loader ended, 3 --until stopped it, 2 bad arguments,\n"
           "1 an output failed.\n";
}

std::string version_text() { return "loader-capture " LOADER_VERSION "\n"; }

}  // namespace loader::capture
