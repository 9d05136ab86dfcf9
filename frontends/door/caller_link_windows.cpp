// Windows' counterpart of caller_link.cpp: the caller on the Winsock socket
// Mystic and Synchronet for Windows leave to a door (DOOR32.SYS comm type 2,
// the SOCKET inherited). A GUI program has no standard streams a board could
// hand a caller on, so comm type 0 is refused. The socket's blocking mode is
// the board's and stays as it is (Winsock cannot say what it was, to put it
// back): we send and receive only what select says goes without waiting.
#include <winsock2.h>

#include "caller_link.hpp"

#include <chrono>
#include <cstdint>

namespace loader::door {

namespace {

// A socket select calls writable takes this many bytes without waiting (Winsock takes a whole
// send while its buffer is not full).
constexpr int send_chunk_bytes = 1024;

SOCKET socket_of(const caller_link& link) { return static_cast<SOCKET>(link.socket_handle); }

bool ready(SOCKET s, bool for_writing, int wait_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    const int n = ::select(0, for_writing ? nullptr : &set, for_writing ? &set : nullptr, &failed, &wait);
    return n > 0 && FD_ISSET(s, &set);
}

bool hang_up_error(int error) { return error != WSAEWOULDBLOCK && error != WSAEINTR && error != WSAEINPROGRESS; }

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wine's Winsock (8.0) takes no send() on a socket another process made and
// left to us (WSAENOTSOCK), while WriteFile on the same handle goes (Windows
// takes WriteFile on a socket too): the rest goes that way. -1 with
// WSAGetLastError, as send.
int send_some(caller_link& link, const char* bytes, int count) {
    if (!link.send_as_file) {
        const int n = ::send(socket_of(link), bytes, count, 0);
        if (n >= 0 || WSAGetLastError() != WSAENOTSOCK) return n;
        link.send_as_file = true;
    }
    DWORD written = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(socket_of(link)), bytes, static_cast<DWORD>(count), &written, nullptr))
        return static_cast<int>(written);
    WSASetLastError(WSAECONNRESET);
    return -1;
}

}  // namespace

std::string open_caller_link(caller_link& link, std::optional<std::int64_t> socket_handle) {
    if (!socket_handle)
        return "no caller on standard input and output on Windows: a board hands a socket (DOOR32.SYS comm "
               "type 2)";
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "cannot start Winsock";
    link.winsock_started = true;
    const SOCKET s = static_cast<SOCKET>(*socket_handle);
    // Under Wine, getsockopt knows no socket another process made (WSAENOTSOCK): a stream (a
    // pipe's file type, as Windows gives a socket) that ioctlsocket answers for is taken instead.
    int type = 0, length = sizeof type;
    u_long waiting_bytes = 0;
    const bool stream_socket =
        getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0
            ? type == SOCK_STREAM
            : WSAGetLastError() == WSAENOTSOCK && GetFileType(reinterpret_cast<HANDLE>(s)) == FILE_TYPE_PIPE &&
                  ioctlsocket(s, FIONREAD, &waiting_bytes) == 0;
    if (!stream_socket) return "DOOR32.SYS: line 2: " + std::to_string(*socket_handle) + " is not an open socket";
    link.socket_handle = static_cast<std::uintptr_t>(s);
    link.socket = true;
    return {};
}

void close_caller_link(caller_link& link) {
    // The socket is the board's: it carries on with the caller after us.
    if (link.winsock_started) WSACleanup();
    link.winsock_started = false;
}

std::optional<int> caller_rows(const caller_link&) { return std::nullopt; }

bool signal_is_hang_up(int) { return false; }

// A socket has no terminal settings to change.
void enter_raw_input(caller_link&) {}
void leave_raw_input(caller_link&) {}

bool flush_pending(caller_link& link) {
    while (!link.hung_up && link.pending_from < link.pending.size()) {
        if (!ready(socket_of(link), true, 0)) break;
        const std::size_t left = link.pending.size() - link.pending_from;
        const int n = send_some(link, link.pending.data() + link.pending_from,
                                left < send_chunk_bytes ? static_cast<int>(left) : send_chunk_bytes);
        if (n > 0) {
            link.pending_from += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || hang_up_error(WSAGetLastError())) link.hung_up = true;
        break;
    }
    if (link.pending_from >= link.pending.size() || link.hung_up) {
        link.pending.clear();
        link.pending_from = 0;
    }
    return link.pending.empty();
}

void send_to_caller(caller_link& link, std::string_view bytes) {
    if (link.hung_up) return;
    link.pending.append(bytes);
    flush_pending(link);
}

std::string read_from_caller(caller_link& link) {
    std::string got;
    while (!link.hung_up && got.size() < 4096 && ready(socket_of(link), false, 0)) {
        char bytes[1024];
        const int n = ::recv(socket_of(link), bytes, sizeof bytes, 0);
        if (n > 0) {
            got.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        // Closed (0) or reset by the caller or the board.
        if (n == 0 || hang_up_error(WSAGetLastError())) link.hung_up = true;
        break;
    }
    return got;
}

bool drain(caller_link& link, int wait_ms) {
    const std::int64_t give_up_ms = now_ms() + wait_ms;
    while (!flush_pending(link)) {
        const std::int64_t left_ms = give_up_ms - now_ms();
        if (left_ms <= 0) return false;
        ready(socket_of(link), true, static_cast<int>(left_ms < 20 ? left_ms : 20));
    }
    return !link.hung_up;
}

}  // namespace loader::door
