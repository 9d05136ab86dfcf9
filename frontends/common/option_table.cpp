#include "option_table.hpp"

#include <charconv>

namespace loader::options {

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

std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::string parse_seed(std::string_view option, std::string_view value, std::optional<std::int64_t>& seed) {
    const auto parsed = parse_whole(value, 0, max_seed);
    if (!parsed) return std::string(option) + ": " + quoted(value) + " is not a whole number from 0 to " + std::to_string(max_seed);
    seed = *parsed;
    return {};
}

std::string name_and_value(const option_text& o) {
    std::string text(o.name);
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an overlapping copy (-Wrestrict).
    if (o.value == takes::optional_value) {
        text += "[=";
        text += o.value_name;
        text += ']';
    } else if (o.value == takes::value) {
        text += ' ';
        text += o.value_name;
    }
    return text;
}

argument_read read_argument(const std::vector<std::string>& args, std::size_t& i,
                            std::span<const option_text* const> rows) {
    argument_read read;
    read.row = rows.size();
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return read;
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const option_text* o) { return o->name == name; });
    if (found == rows.end()) {
        read.error = "unknown option " + quoted(name);
        return read;
    }
    read.row = static_cast<std::size_t>(found - rows.begin());
    const bool has_equals = equals != std::string_view::npos;
    switch ((*found)->value) {
        case takes::nothing:
            if (has_equals) read.error = std::string(name) + " takes no value";
            break;
        case takes::optional_value:
            if (has_equals) read.value = arg.substr(equals + 1);
            if (has_equals && read.value.empty()) read.error = std::string(name) + " needs a value after =";
            break;
        case takes::value:
            if (has_equals) read.value = arg.substr(equals + 1);
            else if (i + 1 < args.size()) read.value = args[++i];
            else read.error = std::string(name) + " needs a value";
            break;
    }
    return read;
}

std::string usage_options(std::span<const option_text* const> rows, std::size_t first_line_used, std::size_t indent,
                          std::size_t width) {
    std::string text;
    std::size_t used = first_line_used;
    for (const option_text* o : rows) {
        if (o->answered_at_once) continue;
        std::string item = " [";
        item += name_and_value(*o);
        item += ']';
        if (used + item.size() >= width) {
            text += '\n';
            text.append(indent, ' ');
            used = indent;
        }
        text += item;
        used += item.size();
    }
    return text;
}

std::string options_help(std::span<const option_text* const> rows, std::size_t help_column) {
    std::string text;
    for (const option_text* o : rows) {
        std::string line = "  " + name_and_value(*o);
        line.resize(std::max(help_column, line.size() + 2), ' ');
        std::string_view help = o->help;
        while (true) {
            const std::size_t end = help.find('\n');
            text += line + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            line.assign(help_column, ' ');
        }
    }
    return text;
}

}  // namespace loader::options
