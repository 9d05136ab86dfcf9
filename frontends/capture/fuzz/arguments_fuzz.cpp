// libFuzzer target for the command-line parser. The input is the argument
// list, arguments split at NUL bytes; the whole input also goes to the key and
// time parsers alone. Besides crashes and sanitizer reports it stops on an
// answer the tool must never give: an error that is not one short printable
// line, or options out of their documented ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture_options.hpp"

namespace {

using loader::capture::capture_options;

constexpr std::size_t longest_error = 300;  // arguments are cut when echoed, so errors stay short

void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "arguments_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void check_error_line(const std::string& error) {
    if (error.empty()) fail("an error without a message", "");
    if (error.size() > longest_error) fail("an error line too long", error.substr(0, 80));
    for (const char c : error)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            fail("a control or non-ASCII byte in an error line", error);
}

void check_keys(const std::vector<loader::scheduled_key>& keys) {
    for (const loader::scheduled_key& k : keys)
        if (k.at_ns < 0 || k.at_ns >= 1'000'000'000'000'000'000) fail("a key time out of range", std::to_string(k.at_ns));
}

void check_options(const capture_options& o) {
    if (!o.program) fail("options without a program", "");
    if (o.seed < 0 || o.seed > 4'294'967'295) fail("a seed out of range", std::to_string(o.seed));
    if (o.until_ns <= 0) fail("--until not after 0", std::to_string(o.until_ns));
    if (!(o.rate_hz >= 1 && o.rate_hz <= 1000)) fail("a rate out of range", std::to_string(o.rate_hz));
    if (o.scale < 1 || o.scale > 8) fail("a scale out of range", std::to_string(o.scale));
    check_keys(o.keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> args;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const loader::capture::parsed_arguments parsed = loader::capture::parse_capture_arguments(args);
    const int answers = (parsed.options ? 1 : 0) + (parsed.help ? 1 : 0) + (parsed.version ? 1 : 0) +
                        (parsed.error.empty() ? 0 : 1);
    if (answers != 1) fail("not exactly one of options, --help, --version and an error", parsed.error);
    if (!parsed.error.empty()) check_error_line(parsed.error);
    if (parsed.options) check_options(*parsed.options);

    std::string error;
    if (const auto keys = loader::capture::parse_key_events(input, error)) {
        check_keys(*keys);
    } else {
        check_error_line(error);
    }
    error.clear();
    if (const auto ns = loader::capture::parse_seconds_ns(input, error)) {
        if (*ns < 0) fail("a negative time", std::to_string(*ns));
    } else {
        check_error_line(error);
    }
    return 0;
}
