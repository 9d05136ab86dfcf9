#pragma once
// What a caller sends, as keys: the telnet layer first (RFC 854, 855), then
// the bytes a terminal sends for its keys. A board may pass telnet commands
// through: IAC and its command (WILL/WONT/DO/DONT with their option), and
// subnegotiations IAC SB ... IAC SE (a NAWS window-size report among them)
// are skipped, never taken for keys, and we answer none of them. IAC IAC is
// the byte 0xFF; CR LF and CR NUL are one Enter. A lone Esc may start a
// sequence, so it waits for the next byte or the end of a short wait.
#include <cstdint>
#include <string_view>
#include <vector>

#include "keyboard.hpp"

namespace loader::door {

// A key over a network may come in pieces; a real Esc is seen after this.
inline constexpr long long lone_escape_wait_ms = 200;
// A sequence's parameters kept; a longer one is skipped to its end.
inline constexpr std::size_t longest_sequence_bytes = 16;

class caller_input {
public:
    // Appends the keys the bytes complete.
    void feed(std::string_view bytes, std::vector<key>& keys);
    // The wait is over: a held Esc is the Esc key.
    void end_wait(std::vector<key>& keys);
    bool holding_escape() const { return keys_ == key_state::escape; }

private:
    enum class telnet_state : std::uint8_t { data, after_cr, iac, option, subnegotiation, subnegotiation_iac };
    enum class key_state : std::uint8_t { plain, escape, csi, ss3 };

    void take_byte(std::uint8_t b, std::vector<key>& keys);
    void end_sequence(std::uint8_t final_byte, std::vector<key>& keys);

    telnet_state telnet_ = telnet_state::data;
    key_state keys_ = key_state::plain;
    char sequence_[longest_sequence_bytes] = {};
    std::size_t sequence_bytes_ = 0;
};

}  // namespace loader::door
