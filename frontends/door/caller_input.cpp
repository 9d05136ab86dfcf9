#include "caller_input.hpp"

namespace loader::door {

namespace {

// Telnet's command bytes (RFC 854).
constexpr std::uint8_t iac = 255, sb = 250, se = 240, will = 251, dont = 254;

// The first number of a CSI sequence's parameters, 0 when none.
int first_parameter(const char* text, std::size_t size) {
    int n = 0;
    for (std::size_t i = 0; i < size && text[i] >= '0' && text[i] <= '9' && n < 1000; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

// xterm's and the VT220's key sequences (their public documentation): CSI A..D
// and SS3 A..D the arrows, SS3 P..S F1..F4, CSI n ~ the editing and function keys.
key key_of_final(std::uint8_t final_byte, int number) {
    switch (final_byte) {
        case 'A': return extended_key(scan_code::up);
        case 'B': return extended_key(scan_code::down);
        case 'C': return extended_key(scan_code::right);
        case 'D': return extended_key(scan_code::left);
        case 'H': return extended_key(scan_code::home);
        case 'F': return extended_key(scan_code::end);
        case 'P': case 'Q': case 'R': case 'S': return function_key(final_byte - 'P' + 1);
        case '~':
            switch (number) {
                case 1: case 7: return extended_key(scan_code::home);
                case 2: return extended_key(scan_code::insert);
                case 3: return extended_key(scan_code::del);
                case 4: case 8: return extended_key(scan_code::end);
                case 5: return extended_key(scan_code::page_up);
                case 6: return extended_key(scan_code::page_down);
                case 11: case 12: case 13: case 14: case 15: return function_key(number - 10);
                case 17: case 18: case 19: case 20: case 21: return function_key(number - 11);
                case 23: case 24: return function_key(number - 12);
                default: break;
            }
            break;
        default: break;
    }
    // Another key with a sequence of its own is still a key.
    return extended_key(scan_code::insert);
}

key key_of_byte(std::uint8_t b) {
    if (b == '\r' || b == '\n') return enter_key;
    if (b == 0x7F || b == 0x08) return backspace_key;
    return character_key(static_cast<char>(b));
}

}  // namespace

void caller_input::feed(std::string_view bytes, std::vector<key>& keys) {
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (telnet_) {
            case telnet_state::data:
            case telnet_state::after_cr:
                if (b == iac) {
                    telnet_ = telnet_state::iac;
                    break;
                }
                // CR LF and CR NUL are one Enter, taken at the CR.
                if (telnet_ == telnet_state::after_cr && (b == '\n' || b == 0)) {
                    telnet_ = telnet_state::data;
                    break;
                }
                telnet_ = b == '\r' ? telnet_state::after_cr : telnet_state::data;
                if (b != 0) take_byte(b, keys);
                break;
            case telnet_state::iac:
                if (b == iac) {
                    telnet_ = telnet_state::data;
                    take_byte(b, keys);
                } else if (b == sb) {
                    telnet_ = telnet_state::subnegotiation;
                } else if (b >= will && b <= dont) {
                    telnet_ = telnet_state::option;
                } else {
                    telnet_ = telnet_state::data;  // NOP, GA, AYT, ...: nothing to do
                }
                break;
            case telnet_state::option:
                telnet_ = telnet_state::data;
                break;
            case telnet_state::subnegotiation:
                if (b == iac) telnet_ = telnet_state::subnegotiation_iac;
                break;
            case telnet_state::subnegotiation_iac:
                // IAC SE ends it; IAC IAC is a 0xFF in its data (a NAWS width of 255).
                telnet_ = b == se ? telnet_state::data : telnet_state::subnegotiation;
                break;
        }
    }
}

void caller_input::take_byte(std::uint8_t b, std::vector<key>& keys) {
    switch (keys_) {
        case key_state::plain:
            if (b == 0x1B) {
                keys_ = key_state::escape;
                return;
            }
            keys.push_back(key_of_byte(b));
            return;
        case key_state::escape:
            if (b == '[' || b == 'O') {
                keys_ = b == '[' ? key_state::csi : key_state::ss3;
                sequence_bytes_ = 0;
                return;
            }
            if (b == 0x1B) {  // Esc twice: the first was a key
                keys.push_back(escape_key);
                return;
            }
            // Alt and a key: the key.
            keys_ = key_state::plain;
            keys.push_back(key_of_byte(b));
            return;
        case key_state::ss3:
            keys_ = key_state::plain;
            keys.push_back(key_of_final(b, 0));
            return;
        case key_state::csi:
            if (b >= 0x40 && b <= 0x7E) {
                end_sequence(b, keys);
                return;
            }
            if (b < 0x20 || b > 0x3F) {  // not a sequence after all: dropped
                keys_ = key_state::plain;
                return;
            }
            if (sequence_bytes_ < longest_sequence_bytes) sequence_[sequence_bytes_++] = static_cast<char>(b);
            return;
    }
}

void caller_input::end_sequence(std::uint8_t final_byte, std::vector<key>& keys) {
    keys_ = key_state::plain;
    keys.push_back(key_of_final(final_byte, first_parameter(sequence_, sequence_bytes_)));
}

void caller_input::end_wait(std::vector<key>& keys) {
    if (keys_ != key_state::escape) return;
    keys_ = key_state::plain;
    keys.push_back(escape_key);
}

}  // namespace loader::door
