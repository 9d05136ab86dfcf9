#include "caller_link.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace loader::door {

namespace {

// A pty or pipe that says it is writable takes at least this many bytes without blocking.
constexpr std::size_t stream_chunk_bytes = 256;

bool writable_now(int fd) {
    pollfd p{fd, POLLOUT, 0};
    while (true) {
        const int n = ::poll(&p, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
}

bool hang_up_error(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

bool is_socket(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string open_caller_link(caller_link& link, std::optional<std::int64_t> socket_handle) {
    if (socket_handle) {
        const int fd = static_cast<int>(*socket_handle);
        if (!is_socket(fd)) return "DOOR32.SYS: line 2: " + std::to_string(fd) + " is not an open socket";
        link.input_fd = link.output_fd = fd;
        link.socket = true;
    }
    // A caller gone mid-write is EPIPE, seen at the write, not a signal that kills us.
    std::signal(SIGPIPE, SIG_IGN);
    return {};
}

void close_caller_link(caller_link& link) { leave_raw_input(link); }

std::optional<int> caller_rows(const caller_link& link) {
    winsize w{};
    if (ioctl(link.output_fd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0) return w.ws_row;
    return std::nullopt;
}

bool signal_is_hang_up(int signal_number) { return signal_number == SIGHUP; }

void enter_raw_input(caller_link& link) {
    if (link.socket || !isatty(link.input_fd) || tcgetattr(link.input_fd, &link.saved) != 0) return;
    termios raw = link.saved;
    cfmakeraw(&raw);
    if (tcsetattr(link.input_fd, TCSANOW, &raw) == 0) link.raw = true;
}

void leave_raw_input(caller_link& link) {
    if (!link.raw) return;
    link.raw = false;
    tcsetattr(link.input_fd, TCSANOW, &link.saved);
}

bool flush_pending(caller_link& link) {
    while (!link.hung_up && link.pending_from < link.pending.size()) {
        const char* from = link.pending.data() + link.pending_from;
        const std::size_t left = link.pending.size() - link.pending_from;
        ssize_t n = 0;
        if (link.socket) {
            n = ::send(link.output_fd, from, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            // Without O_NONBLOCK, which the board's own copy of the stream would share.
            if (!writable_now(link.output_fd)) {
                pollfd p{link.output_fd, POLLOUT, 0};
                if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) link.hung_up = true;
                break;
            }
            n = ::write(link.output_fd, from, left < stream_chunk_bytes ? left : stream_chunk_bytes);
        }
        if (n > 0) {
            link.pending_from += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || hang_up_error(errno)) link.hung_up = true;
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
    while (!link.hung_up && got.size() < 4096) {
        pollfd p{link.input_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (p.revents & POLLNVAL) {
            link.hung_up = true;
            break;
        }
        char bytes[1024];
        const ssize_t n = link.socket ? ::recv(link.input_fd, bytes, sizeof bytes, MSG_DONTWAIT)
                                      : ::read(link.input_fd, bytes, sizeof bytes);
        if (n > 0) {
            got.append(bytes, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of input, a pty whose other side closed (EIO), a reset socket.
        if (n == 0 || hang_up_error(errno)) link.hung_up = true;
        break;
    }
    return got;
}

bool drain(caller_link& link, int wait_ms) {
    const std::int64_t give_up_ms = now_ms() + wait_ms;
    while (!flush_pending(link)) {
        const std::int64_t left_ms = give_up_ms - now_ms();
        if (left_ms <= 0) return false;
        pollfd p{link.output_fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left_ms < 20 ? left_ms : 20));
    }
    return !link.hung_up;
}

}  // namespace loader::door
