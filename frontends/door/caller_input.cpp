#include "caller_input.hpp"

#include "key_sequences.hpp"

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

// A finished CSI or SS3 sequence; another key with a sequence of its own is still a key.
key key_of_final(std::uint8_t final_byte, int number) {
    const auto k = final_byte == '~' ? key_of_tilde_number(number) : key_of_final_letter(static_cast<char>(final_byte));
    return k ? *k : extended_key(scan_code::insert);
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
