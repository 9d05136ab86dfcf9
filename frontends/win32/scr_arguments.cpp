#include "scr_arguments.hpp"

#include <cctype>
#include <optional>

#include "option_table.hpp"

namespace loader::win32 {

namespace {

// Window handles are 32 bits wide even in 64-bit Windows.
constexpr std::int64_t max_handle = 0xFFFF'FFFF;

std::optional<std::uint64_t> handle_from(std::string_view text) {
    const auto value = options::parse_whole(text, 1, max_handle);
    if (!value) return std::nullopt;
    return static_cast<std::uint64_t>(*value);
}

scr_request wrong(std::string line) {
    scr_request r;
    r.error = std::move(line);
    return r;
}

}  // namespace

scr_request read_scr_arguments(const std::vector<std::string>& args) {
    scr_request request;
    if (args.empty()) return request;
    const std::string& first = args[0];
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-'))
        return wrong("unexpected argument " + options::quoted(first) + ": give /s, /p HWND or /c");
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(first[1])));
    std::string_view attached = std::string_view(first).substr(2);
    if (!attached.empty() && attached[0] != ':')
        return wrong("unexpected argument " + options::quoted(first) + ": give /s, /p HWND or /c");
    if (!attached.empty()) attached.remove_prefix(1);
    const std::size_t used = attached.empty() && args.size() > 1 && letter != 's' ? 2 : 1;
    const std::string_view value = !attached.empty() ? attached : (used == 2 ? std::string_view(args[1]) : "");
    switch (letter) {
        case 's':
            if (!attached.empty() || args.size() > 1) return wrong("/s takes nothing after it");
            request.mode = scr_mode::run;
            return request;
        case 'p':
        case 'c': {
            request.mode = letter == 'p' ? scr_mode::preview : scr_mode::settings;
            if (args.size() > used) return wrong("unexpected argument " + options::quoted(args[used]));
            if (value.empty()) {
                if (letter == 'p') return wrong("/p needs the preview window's handle, a decimal number");
                return request;
            }
            const auto handle = handle_from(value);
            if (!handle)
                return wrong(std::string("/") + letter + ": " + options::quoted(value) +
                             " is not a window handle (a decimal number from 1 to 4294967295)");
            request.window = *handle;
            return request;
        }
        default:
            return wrong("unexpected argument " + options::quoted(first) + ": give /s, /p HWND or /c");
    }
}

}  // namespace loader::win32
