#pragma once
// Keys from the bytes a terminal in raw mode sends: letters and digits as
// themselves, Enter, Tab, Backspace, Esc, and the escape sequences of the
// function and cursor keys. A lone Esc byte may be the start of a sequence,
// so it is held until more bytes come or a short wait ends. Ctrl+C and
// Ctrl+Z are not keys: they interrupt and suspend. Terminal replies (DA1,
// kitty graphics answers) and other unknown sequences are no keystrokes.
#include <string>
#include <string_view>
#include <vector>

#include "keyboard.hpp"

namespace loader::terminal {

enum class key_event_kind { keystroke, interrupt, suspend };

struct key_event {
    key_event_kind kind = key_event_kind::keystroke;
    key pressed{};
    bool operator==(const key_event&) const = default;
};

// How long a lone Esc waits for the rest of a sequence.
inline constexpr long long lone_escape_wait_ms = 50;

class key_byte_reader {
public:
    // Appends the events the bytes complete; an unfinished sequence is held.
    void feed(std::string_view bytes, std::vector<key_event>& events);
    // The wait is over: a held Esc (with whatever followed) is the Esc key.
    void end_wait(std::vector<key_event>& events);
    bool holding() const { return !held_.empty(); }

private:
    std::string held_;
};

}  // namespace loader::terminal
