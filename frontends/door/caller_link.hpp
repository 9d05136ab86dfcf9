#pragma once
// The caller's line: standard input and output, or the socket a board left
// us (caller_link.cpp; on Windows a Winsock SOCKET, caller_link_windows.cpp).
// Writes never block: bytes the line cannot take yet stay pending, and
// the door makes no new frame while any are, so a stalled caller holds at
// most one frame of our memory. A hang-up (end of input, a closed socket,
// EPIPE, EIO) is noted, never reported: a board shows stderr to the caller
// or to nobody.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <termios.h>
#endif

namespace loader::door {

struct caller_link {
#if defined(_WIN32)
    std::uintptr_t socket_handle = 0;  // a SOCKET
    bool winsock_started = false;
    bool send_as_file = false;  // WriteFile in place of send (caller_link_windows.cpp)
#else
    int input_fd = 0, output_fd = 1;
    termios saved{};       // a pty's settings as the board left them
    bool raw = false;
#endif
    bool socket = false;  // send without blocking and without SIGPIPE
    std::string pending;  // bytes written but not yet taken by the line
    std::size_t pending_from = 0;
    bool hung_up = false;
};

// The caller on the socket the drop file names, or (none) on standard input
// and output; an error line, for stderr, when that is no caller's line.
std::string open_caller_link(caller_link& link, std::optional<std::int64_t> socket_handle);
void close_caller_link(caller_link& link);

// The rows of the caller's pty, when it is on one that says.
std::optional<int> caller_rows(const caller_link& link);

// Whether the stop signal noted means the caller hung up (SIGHUP, which Windows has not).
bool signal_is_hang_up(int signal_number);

// A pty the board left in cooked mode would echo keys and hold them until
// Enter: raw while we play, the board's settings put back after.
void enter_raw_input(caller_link& link);
void leave_raw_input(caller_link& link);

// What the line takes of pending now; true when nothing is left pending.
bool flush_pending(caller_link& link);

// Appends to pending and sends what the line takes now.
void send_to_caller(caller_link& link, std::string_view bytes);

// Reads what the caller sent so far, without waiting; notes a hang-up.
std::string read_from_caller(caller_link& link);

// Sends what is pending, waiting up to wait_ms for the line; false if the
// line did not take it all (or hung up).
bool drain(caller_link& link, int wait_ms);

}  // namespace loader::door
