#include "caller_link.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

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
