#include "web_page.hpp"

#include <charconv>

#include "letterbox.hpp"
#include "program_list.hpp"
#include "sharp_bilinear.hpp"

namespace loader::web {

namespace {

std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
    if (!query.empty() && query.front() == '?') query.remove_prefix(1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::int64_t> parse_seed(std::string_view text) {
    std::int64_t seed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
    // The capture tool's range, so a seed reproduces there too.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || seed < 0 || seed > 4'294'967'295)
        return std::nullopt;
    return seed;
}

// The character the key has on a US keyboard, as a PC BIOS would give it,
// where the layout gives a character outside ASCII.
std::optional<key> us_layout_character(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return character_key(static_cast<char>(code[3] - 'A' + 'a'));
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return character_key(code[5]);
    struct code_character {
        std::string_view code;
        char c;
    };
    static constexpr code_character punctuation[] = {
        {"Minus", '-'},     {"Equal", '='},         {"BracketLeft", '['}, {"BracketRight", ']'},
        {"Backslash", '\\'}, {"IntlBackslash", '\\'}, {"Semicolon", ';'},   {"Quote", '\''},
        {"Backquote", '`'}, {"Comma", ','},         {"Period", '.'},      {"Slash", '/'},
    };
    for (const code_character& p : punctuation)
        if (p.code == code) return character_key(p.c);
    return std::nullopt;
}

std::optional<key> named_key(std::string_view name) {
    struct named {
        std::string_view name;
        key k;
    };
    static constexpr named keys[] = {
        {"Enter", enter_key},
        {"Escape", escape_key},
        {"Backspace", backspace_key},
        {"ArrowUp", extended_key(scan_code::up)},
        {"ArrowDown", extended_key(scan_code::down)},
        {"ArrowLeft", extended_key(scan_code::left)},
        {"ArrowRight", extended_key(scan_code::right)},
        {"Home", extended_key(scan_code::home)},
        {"End", extended_key(scan_code::end)},
        {"PageUp", extended_key(scan_code::page_up)},
        {"PageDown", extended_key(scan_code::page_down)},
        {"Insert", extended_key(scan_code::insert)},
        {"Delete", extended_key(scan_code::del)},
    };
    for (const named& n : keys)
        if (n.name == name) return n.k;
    return std::nullopt;
}

// Keys that go down on a PC keyboard without putting anything in the BIOS buffer.
bool is_silent_key(std::string_view name) {
    static constexpr std::string_view silent[] = {"Shift",    "Control", "Alt",        "AltGraph", "Meta",
                                                  "OS",       "Super",   "Hyper",      "CapsLock", "NumLock",
                                                  "ScrollLock", "Pause", "ContextMenu", "Fn"};
    for (std::string_view s : silent)
        if (s == name) return true;
    return false;
}

std::optional<int> function_key_number(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return std::nullopt;
    int n = 0;
    const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (error != std::errc{} || end != name.data() + name.size() || n < 1 || n > 12 || name[1] == '0') return std::nullopt;
    return n;
}

}  // namespace

page_request request_from_query(std::string_view query, std::string_view default_program) {
    page_request request;
    if (const auto name = query_value(query, "program")) request.program = program_named(*name);
    if (!request.program) request.program = program_named(default_program);
    if (!request.program) request.program = &all_programs().front();
    if (const auto seed = query_value(query, "seed")) request.seed = parse_seed(*seed);
    return request;
}

dom_key_action action_for_dom_key(const dom_key_down& down) {
    // Ctrl+Break: browsers name it "Cancel" (Windows) or give Pause with Ctrl held.
    if (down.ctrl && (down.key == "Cancel" || down.key == "Pause" || down.code == "Pause" || down.key == "ScrollLock"))
        return {ctrl_break_key(), true};
    if (is_silent_key(down.key)) return {modifier_key(), false};
    if (down.ctrl || down.alt || down.meta) return {};
    if (down.key == "Tab") return {};  // moves the focus through the page's controls
    if (const auto n = function_key_number(down.key)) {
        if (*n == 5 || *n == 11 || *n == 12) return {};  // reload, fullscreen, developer tools
        return {function_key(*n), true};
    }
    if (const auto k = named_key(down.key)) return {*k, true};
    if (down.key.size() == 1 && down.key[0] >= 32 && down.key[0] < 127) return {character_key(down.key[0]), true};
    if (const auto k = us_layout_character(down.code)) return {*k, true};
    return {};
}

canvas_layout layout_for_view(int view_width, int view_height) {
    const live::screen_rect shown = live::letterbox_in(view_width, view_height);
    canvas_layout layout{screen_width * sharp_prescale(shown.width, screen_width),
                         screen_height * sharp_prescale(shown.height, screen_height),
                         shown.x, shown.y, shown.width, shown.height};
    return layout;
}

frame_step step_for_frame(live::frame_pacer& pacer, std::int64_t frame_time_ns, std::uint64_t now_us) {
    const std::uint64_t deadline_us = live::frame_deadline_counts(pacer, frame_time_ns, now_us);
    return deadline_us <= now_us ? frame_step::keep_and_go_on : frame_step::show_kept_then_wait;
}

std::uint32_t wake_timer_for(bool page_shown) { return page_shown ? wake_timer_ms : 0; }

std::uint64_t page_clock_after_wait(std::uint64_t before_us, double reading_ms) {
    const double reading_us = reading_ms * 1000.0;
    if (!(reading_us > static_cast<double>(before_us))) return before_us;  // earlier, or not a number
    return static_cast<std::uint64_t>(reading_us);
}

}  // namespace loader::web
