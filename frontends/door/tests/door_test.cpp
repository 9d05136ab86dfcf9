#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "caller_input.hpp"
#include "caller_link.hpp"
#include "drop_file.hpp"
#include "line_pacer.hpp"

namespace loader::door {
namespace {

using namespace std::string_literals;

// Eleven lines as Synchronet, Mystic and ENiGMA write them, with the three fields given.
std::string door32(const std::string& comm, const std::string& handle, const std::string& bps,
                   const std::string& minutes = "60", const std::string& eol = "\n") {
    const std::string lines[] = {comm, handle, bps, "Synchronet 3.20", "7", "Ada Lovelace", "ada", "50", minutes,
                                 "1", "1"};
    std::string text;
    for (const std::string& line : lines) text += line + eol;
    return text;
}

TEST(DropFile, ReadsWhatBoardsWrite) {
    struct good_case {
        std::string text;
        comm_type comm;
        int socket;
        std::int64_t bps, minutes;
    };
    const good_case cases[] = {
        {door32("0", "0", "38400"), comm_type::stdio, -1, 38400, 60},
        {door32("0", "1234", "0"), comm_type::stdio, -1, 0, 60},  // stdio: the handle means nothing
        {door32("0", "-1", "115200"), comm_type::stdio, -1, 115200, 60},  // Synchronet's standard I/O
        {door32("2", "7", "115200", "30", "\r\n"), comm_type::socket, 7, 115200, 30},
        {door32(" 2 ", "\t7", "2400 ", "5"), comm_type::socket, 7, 2400, 5},
        // Seconds written where minutes belong: still a bound, a week at most.
        {door32("0", "0", "9600", "99999999"), comm_type::stdio, -1, 9600, most_minutes_left},
        // Only the first nine lines matter; the last may lack its end.
        {"2\n5\n19200\nBoard\n1\nA\nB\n10\n45", comm_type::socket, 5, 19200, 45},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.text);
        const drop_file_read r = read_door32_sys(c.text);
        ASSERT_TRUE(r.read) << r.error;
        EXPECT_EQ(r.read->comm, c.comm);
        EXPECT_EQ(r.read->socket_handle, c.socket);
        EXPECT_EQ(r.read->line_bps, c.bps);
        EXPECT_EQ(r.read->minutes_left, c.minutes);
    }
    EXPECT_EQ(read_door32_sys(door32("0", "0", "1")).read->board_name, "Synchronet 3.20");
}

TEST(DropFile, RefusesNonsenseInOneLine) {
    struct bad_case {
        std::string text, error_part;
    };
    const bad_case cases[] = {
        {"", "0 lines"},
        {"2\n7\n38400\n", "3 lines"},
        {door32("1", "3", "38400"), "line 1"},       // serial: no serial port here
        {door32("x", "3", "38400"), "line 1"},
        {door32("2", "-4", "38400"), "line 2"},
        {door32("2", "1", "38400"), "standard stream"},
        {door32("2", "", "38400"), "line 2"},
        {door32("0", "0", "fast"), "line 3"},
        {door32("0", "0", "99999999999"), "line 3"},
        {door32("0", "0", "38400", "-1"), "line 9"},
        {door32("0", "0", "38400", "0"), "no minutes"},
        {door32("0", "0", "38400", "\x1b[2J"), "\\x1b"},  // echoed safely
        {std::string(longest_drop_file_bytes + 1, '\n'), "too long"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const drop_file_read r = read_door32_sys(c.text);
        EXPECT_FALSE(r.read);
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_EQ(r.error.find('\x1b'), std::string::npos);
    }
}

std::vector<key> keys_of(std::string_view bytes) {
    caller_input input;
    std::vector<key> keys;
    input.feed(bytes, keys);
    input.end_wait(keys);
    return keys;
}

TEST(CallerInput, TelnetIsSkippedAndKeysAreKeys) {
    const key x = character_key('x');
    struct input_case {
        std::string bytes;
        std::vector<key> expected;
    };
    const input_case cases[] = {
        {"x", {x}},
        {"\r", {enter_key}},
        {"\r\n", {enter_key}},
        {std::string("\r\0", 2), {enter_key}},
        {"\n", {enter_key}},
        {"\x7f", {backspace_key}},
        {"\x03", {character_key('\x03')}},  // Ctrl+C from a caller is a keystroke, as in the window
        // Negotiation a board or client passes through: never a key.
        {"\xff\xfb\x01\xff\xfd\x03\xff\xfb\x18\xff\xfe\x22", {}},
        {"\xff\xf1\xff\xf9x", {x}},  // NOP, GA
        // NAWS: 80x24, and a width of 255 written as IAC IAC inside it.
        {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"s, {}},
        {"\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0x"s, {x}},
        {"\xff\xfa\x18\x00xterm\xff\xf0"s, {}},  // a terminal type: its letters are no keys
        {"\xff\xff", {character_key('\xff')}},
        {"\x1b", {escape_key}},  // alone, after the wait
        {"\x1b[A", {extended_key(scan_code::up)}},
        {"\x1bOP", {function_key(1)}},
        {"\x1b[15~", {function_key(5)}},
        {"\x1b[3~", {extended_key(scan_code::del)}},
        {"\x1b\x1b", {escape_key, escape_key}},
        {"\x1bx", {x}},  // Alt+x
        // A sequence split by a telnet command is still one key.
        {"\x1b\xff\xf1[B", {extended_key(scan_code::down)}},
        {"\x1b[" + std::string(100, '1') + "~x", {extended_key(scan_code::insert), x}},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(keys_of(c.bytes), c.expected);
        // The same keys however the bytes come in pieces.
        for (std::size_t split = 1; split < c.bytes.size(); ++split) {
            caller_input input;
            std::vector<key> keys;
            input.feed(std::string_view(c.bytes).substr(0, split), keys);
            input.feed(std::string_view(c.bytes).substr(split), keys);
            input.end_wait(keys);
            EXPECT_EQ(keys, c.expected) << "split at " << split;
        }
    }
}

TEST(CallerInput, EscapeWaitsForTheRestOfItsSequence) {
    caller_input input;
    std::vector<key> keys;
    input.feed("\x1b", keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(input.holding_escape());
    input.feed("[C", keys);
    EXPECT_EQ(keys, std::vector<key>{extended_key(scan_code::right)});
    EXPECT_FALSE(input.holding_escape());
}

TEST(LinePacer, FramesWaitForTheLine) {
    line_pacer p = make_line_pacer(2400);  // 240 bytes a second
    const std::int64_t s = 1'000'000'000;
    EXPECT_TRUE(frame_may_go(p, 0));
    note_frame_sent(p, 0, 240);
    EXPECT_FALSE(frame_may_go(p, s / 2));
    EXPECT_FALSE(frame_may_go(p, s - 1));
    EXPECT_TRUE(frame_may_go(p, s));
    // Late to the next frame: the line's time starts from now, not from when it fell idle.
    note_frame_sent(p, 3 * s, 24);
    EXPECT_FALSE(frame_may_go(p, 3 * s + s / 20));
    EXPECT_TRUE(frame_may_go(p, 3 * s + s / 10));

    line_pacer unlimited = make_line_pacer(0);
    note_frame_sent(unlimited, 0, 1'000'000);
    EXPECT_FALSE(frame_may_go(unlimited, fastest_frame_interval_ns - 1));
    EXPECT_TRUE(frame_may_go(unlimited, fastest_frame_interval_ns));
}

TEST(CallerLink, AStalledCallerHoldsWhatWasSentNoMore) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    caller_link link;
    link.input_fd = link.output_fd = pair[0];
    link.socket = true;
    const std::string frame(64 * 1024, 'x');
    // The caller reads nothing: each send returns at once, and what the line did not take stays pending.
    int sends = 0;
    while (flush_pending(link) && sends < 1000) {
        send_to_caller(link, frame);
        ++sends;
    }
    EXPECT_LT(sends, 1000);
    EXPECT_FALSE(link.pending.empty());
    EXPECT_LE(link.pending.size(), frame.size());
    EXPECT_FALSE(link.hung_up);
    EXPECT_TRUE(read_from_caller(link).empty());

    // The caller hangs up: seen on reading and on writing, no SIGPIPE.
    close(pair[1]);
    read_from_caller(link);
    EXPECT_TRUE(link.hung_up);
    link.hung_up = false;
    send_to_caller(link, "more");
    flush_pending(link);
    EXPECT_TRUE(link.hung_up);
    close(pair[0]);
}

}  // namespace
}  // namespace loader::door
