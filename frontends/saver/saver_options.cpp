#include "saver_options.hpp"

#include "option_table.hpp"

#include <charconv>

namespace loader::saver {

namespace {

using options::quoted;

// "-fps" and "--fps" alike; the name without its dashes, and the value after "=".
struct option_word {
    std::string_view name;
    std::optional<std::string_view> value;
};

std::optional<option_word> split_option(std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-') return std::nullopt;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    option_word word;
    const std::size_t equals = arg.find('=');
    word.name = arg.substr(0, equals);
    if (equals != std::string_view::npos) word.value = arg.substr(equals + 1);
    return word;
}

std::optional<int> parse_minutes(std::string_view text) {
    int minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (minutes < min_cycle_minutes || minutes > max_cycle_minutes) return std::nullopt;
    return minutes;
}

}  // namespace

std::optional<std::uint32_t> parse_window_id(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    if (error != std::errc{} || end != text.data() + text.size() || id == 0) return std::nullopt;
    return id;
}

saver_request take_saver_arguments(const std::vector<std::string>& args, const char* xscreensaver_window) {
    saver_request request;
    saver_settings& settings = request.settings;
    bool root = false;
    std::optional<std::uint32_t> window_id;
    auto fail = [&request](std::string error) {
        request.wanted = true;
        request.error = std::move(error);
        return request;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::optional<option_word> word = split_option(arg);
        const bool double_dash = arg.rfind("--", 0) == 0;
        // The value after "=" or in the next argument.
        auto value_of = [&]() -> std::optional<std::string_view> {
            if (word->value) return word->value;
            if (i + 1 < args.size()) return std::string_view(args[++i]);
            return std::nullopt;
        };
        if (!word) {
            request.rest.push_back(arg);
        } else if (word->name == "root" && !word->value) {
            root = true;
        } else if (word->name == "fps" && !word->value) {
            settings.show_fps = true;
        } else if (word->name == "window" && !word->value && !double_dash) {
            // XScreenSaver's -window: a window of our own, the target when nothing else is named.
            // Two dashes are the programs' --window WIDTHxHEIGHT, a size or an error.
        } else if (word->name == "window-id") {
            const auto value = value_of();
            if (!value) return fail(arg + " needs a window id");
            window_id = parse_window_id(*value);
            if (!window_id) return fail("--window-id: " + quoted(*value) + " is not a window id (0x1a00003 or 27262979)");
        } else if (word->name == "cycle") {
            const auto value = value_of();
            if (!value) return fail(arg + " needs a number of minutes");
            const auto minutes = parse_minutes(*value);
            if (!minutes)
                return fail("--cycle: " + quoted(*value) + " is not a whole number of minutes from " +
                            std::to_string(min_cycle_minutes) + " to " + std::to_string(max_cycle_minutes));
            settings.cycle_minutes = *minutes;
        } else {
            request.rest.push_back(arg);
            continue;
        }
        if (word) request.wanted = true;
    }
    std::optional<std::uint32_t> from_environment;
    if (xscreensaver_window && *xscreensaver_window && !window_id) {
        from_environment = parse_window_id(xscreensaver_window);
        if (!from_environment)
            return fail("XSCREENSAVER_WINDOW: " + quoted(xscreensaver_window) + " is not a window id");
        request.by_variable_alone = !request.wanted;
        request.wanted = true;
    }
    if (window_id || from_environment) {
        settings.target = saver_target::window_id;
        settings.window_id = window_id ? *window_id : *from_environment;
    } else if (root) {
        settings.target = saver_target::root;
    } else {
        settings.target = saver_target::own_window;
    }
    return request;
}

}  // namespace loader::saver
