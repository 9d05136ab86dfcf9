// libFuzzer target for what a terminal sends back: the key-byte reader and
// the parsers of the probe's answers (kitty, DA1, DECRQSS, XTGETTCAP, OSC 4).
// The whole input goes to every parser and, in pieces, to the reader. Then a
// well-formed answer is made from it (its first byte picks the kind, the
// rest is its body) and fed in pieces, with at most one long wait between
// them, as over a noisy link: it must give no key, and a key after it must
// come through as itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "key_bytes.hpp"
#include "terminal_probe.hpp"

namespace {

using loader::terminal::key_byte_reader;
using loader::terminal::key_event;

void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "replies_fuzz: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Pieces of text whose sizes come from sizes (cycled); 1..16 bytes each.
std::vector<std::string_view> pieces(std::string_view text, std::string_view sizes) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
        const std::size_t size = sizes.empty() ? text.size() : 1 + static_cast<unsigned char>(sizes[i % sizes.size()]) % 16;
        out.push_back(text.substr(at, size));
        at += size;
    }
    return out;
}

std::string answer_from(std::uint8_t kind, std::string_view body) {
    std::string clean;
    for (const char c : body) {
        if (c == '\x1b' || c == '\a') continue;  // they would end the answer early
        clean += c;
    }
    switch (kind % 7) {
        case 0: return "\x1b_Gi=31;" + clean + "\x1b\\";
        case 1: {
            std::string attributes;
            for (const char c : clean) attributes += static_cast<unsigned char>(c) % 11 == 10 ? ';' : '0' + static_cast<unsigned char>(c) % 10;
            return "\x1b[?" + attributes + "c";
        }
        case 2: return "\x1bP1$r" + clean + "\x1b\\";
        case 3: return "\x1bP0$r" + clean + "\x1b\\";
        case 4: return "\x1bP1+r" + clean + "\x1b\\";
        case 5: return "\x1b]4;" + clean + "\a";
        default: return "\x1b]4;" + clean + "\x1b\\";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Anything at all: no crash, no hang, answers within bounds.
    (void)loader::terminal::probe_answered(input);
    (void)loader::terminal::mode_from_replies(input);
    (void)loader::terminal::truecolor_from_replies(input);
    (void)loader::terminal::truecolor_from_tmux_features(input);
    {
        key_byte_reader reader;
        std::vector<key_event> events;
        for (const std::string_view piece : pieces(input, input.substr(0, 8))) reader.feed(piece, events);
        reader.end_wait(events);
        if (events.size() > input.size()) fail("more keys than bytes", input.substr(0, 80));
    }

    if (size < 2) return 0;
    // A well-formed answer, twice, in pieces; the long wait (if any) after the piece data[1] names.
    const std::string answer = answer_from(data[0], input.substr(2));
    const std::string twice = answer + answer;
    key_byte_reader reader;
    std::vector<key_event> events;
    const std::vector<std::string_view> parts = pieces(twice, input.substr(1, 5));
    const std::size_t wait_after = data[1] & 0x80 ? data[1] % parts.size() : parts.size();
    std::size_t fed = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        reader.feed(parts[i], events);
        fed += parts[i].size();
        // After Esc alone, or after "\e[" of DA1's answer, the wait makes Esc: a key can send those.
        const std::size_t into = fed % answer.size();
        const bool could_be_a_key = into == 1 || (data[0] % 7 == 1 && into == 2);
        if (i == wait_after && !could_be_a_key) reader.end_wait(events);
    }
    if (!events.empty()) fail("an answer taken for a key", answer.substr(0, 80));
    if (loader::terminal::probe_answered(answer) != (data[0] % 7 == 1))
        fail("the fence seen wrongly", answer.substr(0, 80));
    reader.feed("q", events);
    reader.end_wait(events);
    if (events.size() != 1) fail("a key after an answer lost or doubled", answer.substr(0, 80));
    return 0;
}
