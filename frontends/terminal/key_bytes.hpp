#pragma once
// Keys from the bytes a terminal in raw mode sends: letters and digits as
// themselves, Enter, Tab, Backspace, Esc, and the escape sequences of the
// function and cursor keys. A lone Esc byte may be the start of a sequence,
// so it is held until more bytes come or a short wait ends. Ctrl+C and
// Ctrl+Z are not keys: they interrupt and suspend. Terminal replies (DA1,
// kitty graphics answers) and other unknown sequences are no keystrokes.
#include <cstddef>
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
// A string (DCS, APC, OSC) or a private control sequence ("\e[?62;22c"): a
// terminal's reply, never a key (Alt+Shift+P, Alt+_ and Alt+] start a string
// too, and are lost). One that stops short waits this long for its end over
// a slow link, then is dropped; a sequence longer than longest_reply_bytes
// is not held but skipped to its end.
inline constexpr long long reply_wait_ms = 1000;
inline constexpr std::size_t longest_reply_bytes = 4096;

class key_byte_reader {
public:
    // Appends the events the bytes complete; an unfinished sequence is held.
    void feed(std::string_view bytes, std::vector<key_event>& events);
    // The wait is over: a held Esc (with whatever followed) is the Esc key; a
    // held reply is no key, and the rest of it that may still come is skipped
    // until the next wait ends.
    void end_wait(std::vector<key_event>& events);
    bool holding() const { return !held_.empty() || skipping_; }
    // What is held is a reply (or the rest of one is being skipped): wait reply_wait_ms.
    bool holding_reply() const;

private:
    // Skips the bytes of a reply up to its end; false while it has not ended.
    bool skip_reply(std::string_view bytes, std::size_t& at);

    std::string held_;
    bool skipping_ = false;          // inside a reply not held
    bool skipping_control_ = false;  // ... a control sequence ("\e[?..."), which a final byte ends
    bool skipped_escape_ = false;    // the last byte skipped was Esc: a backslash ends the string
};

}  // namespace loader::terminal
