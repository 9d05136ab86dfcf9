#pragma once
// Command lines as tables: one row an option (its name, the name of its
// value, its help, what it does). The parse, the usage line and the help
// come from the rows, for the window programs and loader-capture alike.
// Options take --name value or --name=value; an optional value only
// --name=value.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace loader::options {

// An argument echoed in an error line: quoted, cut short, control bytes
// written as \xNN so a stray escape sequence cannot reach the terminal.
std::string quoted(std::string_view text);

// A whole number in [low, high], digits only: no sign, no spaces.
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high);

// Seeds are what a program's clock reads at start, in hundredths of a second:
// every front end takes the same range, so any run can be replayed anywhere.
inline constexpr std::int64_t max_seed = 4'294'967'295;
// "--seed: \"x\" is not a whole number from 0 to 4294967295", or empty.
std::string parse_seed(std::string_view option, std::string_view value, std::optional<std::int64_t>& seed);

// How an option takes its value.
enum class takes { nothing, value, optional_value };

// What every row shows the reader; the parse needs the same.
struct option_text {
    std::string_view name;        // "--seed"
    std::string_view value_name;  // "N"; empty for none
    std::string_view help;        // lines after the first are indented under it
    takes value = takes::nothing;
    bool answered_at_once = false;  // --help, --version: not on the usage line, the rest not looked at
};

template <typename Into>
struct option_row {
    option_text text;
    std::string (*apply)(Into& into, std::string_view value);  // an error line, or empty
};

// "--name VALUE", "--name[=VALUE]" or "--name".
std::string name_and_value(const option_text& o);

// One argument read against the rows: which row, its value, or an error.
struct argument_read {
    std::size_t row = 0;  // rows.size() for a positional argument
    std::string_view value;
    std::string error;
};
argument_read read_argument(const std::vector<std::string>& args, std::size_t& i,
                            std::span<const option_text* const> rows);

template <typename Into>
std::vector<const option_text*> texts_of(std::span<const option_row<Into>> rows) {
    std::vector<const option_text*> texts;
    for (const option_row<Into>& r : rows) texts.push_back(&r.text);
    return texts;
}

// Parses args (without the program's name) into `into`. A positional
// argument goes to `positional` (null: it is an error). Returns an error
// line, or empty; after an answered_at_once option the rest is not looked at.
template <typename Into>
std::string parse_with_table(const std::vector<std::string>& args, std::span<const option_row<Into>> rows, Into& into,
                             std::string (*positional)(Into&, std::string_view) = nullptr) {
    const std::vector<const option_text*> texts = texts_of(rows);
    for (std::size_t i = 0; i < args.size(); ++i) {
        argument_read read = read_argument(args, i, texts);
        if (!read.error.empty()) return read.error;
        if (read.row == rows.size()) {
            if (!positional) return "unexpected argument " + options::quoted(args[i]);
            std::string error = positional(into, args[i]);
            if (!error.empty()) return error;
            continue;
        }
        std::string error = rows[read.row].apply(into, read.value);
        if (!error.empty()) return error;
        if (rows[read.row].text.answered_at_once) return {};
    }
    return {};
}

// The options for a usage line, "[--a] [--b N] …", wrapped before `width`
// columns; a wrapped line starts `indent` spaces in.
std::string usage_options(std::span<const option_text* const> rows, std::size_t first_line_used, std::size_t indent,
                          std::size_t width = 80);
// Every option's name and help, the help from `help_column` on.
std::string options_help(std::span<const option_text* const> rows, std::size_t help_column);

}  // namespace loader::options
