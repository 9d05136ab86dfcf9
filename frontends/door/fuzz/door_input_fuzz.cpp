// libFuzzer target for what a board and a caller hand the door: the drop-file
// reader and the caller's input. The whole input is read as a DOOR32.SYS: a
// refusal is one line of printable text. It is fed to the input whole and in
// pieces: the same keys either way. Then it is wrapped as a telnet
// subnegotiation (its IACs doubled, as a sender must) between two keys: only
// those two keys come through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "caller_input.hpp"
#include "drop_file.hpp"

namespace {

using loader::key;
using loader::door::caller_input;

void fail(const char* what) {
    std::fprintf(stderr, "door_input_fuzz: %s\n", what);
    std::abort();
}

// Fed in pieces whose sizes come from the text itself (1..8 bytes each).
std::vector<key> keys_in_pieces(std::string_view text) {
    caller_input input;
    std::vector<key> keys;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = 1 + static_cast<unsigned char>(text[at]) % 8;
        input.feed(text.substr(at, size), keys);
        at += size;
    }
    input.end_wait(keys);
    return keys;
}

std::vector<key> keys_whole(std::string_view text) {
    caller_input input;
    std::vector<key> keys;
    input.feed(text, keys);
    input.end_wait(keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const loader::door::drop_file_read drop = loader::door::read_door32_sys(text);
    if (drop.read.has_value() == !drop.error.empty()) fail("a drop file both read and refused");
    for (const char c : drop.error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) fail("a control byte in the refusal");
    if (drop.read && drop.read->comm == loader::door::comm_type::socket && drop.read->socket_handle <= 2)
        fail("a standard stream taken for the board's socket");
    if (drop.read && (drop.read->minutes_left <= 0 || drop.read->minutes_left > loader::door::most_minutes_left))
        fail("minutes left out of bounds");

    const std::vector<key> whole = keys_whole(text);
    if (whole.size() > size + 1) fail("more keys than bytes");
    if (keys_in_pieces(text) != whole) fail("the keys depend on how the bytes came");

    std::string wrapped = "a\xff\xfa";
    for (const char c : text) {
        wrapped += c;
        if (c == '\xff') wrapped += c;
    }
    wrapped += "\xff\xf0" "b";
    const std::vector<key> expected{loader::character_key('a'), loader::character_key('b')};
    if (keys_whole(wrapped) != expected || keys_in_pieces(wrapped) != expected)
        fail("a subnegotiation's bytes taken for keys");
    return 0;
}
