#include "key_bytes.hpp"

#include <cstddef>
#include <optional>

#include "key_sequences.hpp"

namespace loader::terminal {

namespace {

constexpr char escape = '\x1b';

key_event keystroke(key k) { return {key_event_kind::keystroke, k}; }

// The key a single byte stands for, outside any sequence.
key_event byte_event(unsigned char byte) {
    if (byte == 0x03) return {key_event_kind::interrupt, {}};
    if (byte == 0x1a) return {key_event_kind::suspend, {}};
    if (byte == '\r' || byte == '\n') return keystroke(enter_key);
    if (byte == 0x7f || byte == 0x08) return keystroke(backspace_key);
    if (byte >= 0x80) return keystroke(character_key('?'));  // a character beyond ASCII
    return keystroke(character_key(static_cast<char>(byte)));
}

// A control sequence: parameters, then a final byte 0x40..0x7e.
std::optional<key> csi_key(std::string_view parameters, char final_byte) {
    // Private replies ("\e[?62;4c") and reports ("\e[I") are no keys.
    if (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';')) return std::nullopt;
    if (final_byte == '~') {
        int n = 0;
        for (char c : parameters) {
            if (c == ';') break;
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
            if (n > 99) return std::nullopt;  // no key has more digits; a long run would overflow
        }
        return key_of_tilde_number(n);
    }
    return key_of_final_letter(final_byte);
}

enum class parse_status { complete, incomplete };

// Parses the sequence starting with Esc at text[0]. complete: used bytes consumed,
// any key appended.
parse_status parse_escape(std::string_view text, std::size_t& used, std::vector<key_event>& events) {
    if (text.size() < 2) return parse_status::incomplete;
    const char second = text[1];
    if (second == '[') {
        // "\e[[A" (Linux console F1..F5).
        if (text.size() >= 3 && text[2] == '[') {
            if (text.size() < 4) return parse_status::incomplete;
            used = 4;
            if (text[3] >= 'A' && text[3] <= 'E') events.push_back(keystroke(function_key(text[3] - 'A' + 1)));
            return parse_status::complete;
        }
        for (std::size_t i = 2; i < text.size(); ++i) {
            const unsigned char c = text[i];
            if (c >= 0x40 && c <= 0x7e) {
                used = i + 1;
                if (const auto k = csi_key(text.substr(2, i - 2), static_cast<char>(c))) events.push_back(keystroke(*k));
                return parse_status::complete;
            }
            if (c < 0x20 || c > 0x3f) {  // not a parameter or intermediate byte: a broken sequence
                used = i;
                return parse_status::complete;
            }
        }
        return parse_status::incomplete;
    }
    if (second == 'O') {
        if (text.size() < 3) return parse_status::incomplete;
        used = 3;
        if (const auto k = key_of_final_letter(text[2])) events.push_back(keystroke(*k));
        return parse_status::complete;
    }
    if (second == '_' || second == 'P' || second == ']') {
        // A string (APC, DCS, OSC) such as a graphics reply: skip to ST or BEL.
        for (std::size_t i = 2; i < text.size(); ++i) {
            if (text[i] == '\a') {
                used = i + 1;
                return parse_status::complete;
            }
            if (text[i] == escape && i + 1 < text.size() && text[i + 1] == '\\') {
                used = i + 2;
                return parse_status::complete;
            }
        }
        return parse_status::incomplete;
    }
    if (second == escape) {
        // Esc Esc: the first is the Esc key.
        used = 1;
        events.push_back(keystroke(escape_key));
        return parse_status::complete;
    }
    // Alt with a key: the key itself.
    used = 2;
    events.push_back(byte_event(static_cast<unsigned char>(second)));
    return parse_status::complete;
}

bool is_string_start(std::string_view text) {
    return text.size() >= 2 && text[0] == escape && (text[1] == '_' || text[1] == 'P' || text[1] == ']');
}

// "\e[?", "\e[>", ...: parameters no key sends.
bool is_private_control_start(std::string_view text) {
    return text.size() >= 3 && text[0] == escape && text[1] == '[' && text[2] >= '<' && text[2] <= '?';
}

}  // namespace

// Even the bare introducer: Alt+Shift+P, Alt+_ and Alt+] are lost, a reply split after its first two bytes is not.
bool key_byte_reader::holding_reply() const {
    return skipping_ || is_string_start(held_) || is_private_control_start(held_);
}

bool key_byte_reader::skip_reply(std::string_view bytes, std::size_t& at) {
    while (at < bytes.size()) {
        const unsigned char byte = bytes[at++];
        const bool ends = skipping_control_ ? byte >= 0x40 && byte <= 0x7e : byte == '\a' || (skipped_escape_ && byte == '\\');
        if (ends) {
            skipping_ = skipping_control_ = skipped_escape_ = false;
            return true;
        }
        skipped_escape_ = byte == escape;
    }
    return false;
}

void key_byte_reader::feed(std::string_view bytes, std::vector<key_event>& events) {
    if (skipping_) {
        std::size_t at = 0;
        if (!skip_reply(bytes, at)) return;
        bytes.remove_prefix(at);
    }
    held_.append(bytes);
    std::size_t at = 0;
    while (at < held_.size()) {
        const unsigned char byte = held_[at];
        if (byte == escape) {
            std::size_t used = 0;
            const std::string_view rest = std::string_view(held_).substr(at);
            if (parse_escape(rest, used, events) == parse_status::incomplete) {
                if (rest.size() > longest_reply_bytes) {
                    // Too long to be any reply we asked for: not held, skipped to its end.
                    skipping_ = true;
                    skipping_control_ = !is_string_start(rest);
                    skipped_escape_ = held_.back() == escape;
                    at = held_.size();
                }
                break;
            }
            at += used;
            continue;
        }
        if (byte >= 0xC0) {
            // A UTF-8 character: one key for all its bytes.
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            if (held_.size() - at < length) break;
            events.push_back(byte_event(byte));
            at += length;
            continue;
        }
        events.push_back(byte_event(byte));
        ++at;
    }
    held_.erase(0, at);
}

void key_byte_reader::end_wait(std::vector<key_event>& events) {
    if (skipping_) {
        // A reply cut short long ago: what comes now is keys again.
        skipping_ = skipping_control_ = skipped_escape_ = false;
        return;
    }
    if (held_.empty()) return;
    if (holding_reply()) {
        // The rest of a slow reply may still come: skip it until the next wait ends.
        skipping_ = true;
        skipping_control_ = !is_string_start(held_);
        skipped_escape_ = held_.back() == escape;  // the string's end may have begun
        held_.clear();
        return;
    }
    if (held_[0] == escape) {
        events.push_back(keystroke(escape_key));
        held_.clear();
        return;
    }
    // A UTF-8 character cut short is still a key.
    events.push_back(byte_event(static_cast<unsigned char>(held_[0])));
    held_.clear();
}

}  // namespace loader::terminal
