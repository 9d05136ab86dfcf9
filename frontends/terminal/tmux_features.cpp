#include "tmux_features.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace loader::terminal {

namespace {

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

std::string tmux_client_features(int wait_ms) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    // Its input an empty pipe, never the terminal (raw mode, our keys); its
    // errors go with its answer, which then is not taken.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    char tmux[] = "tmux", display[] = "display-message", print[] = "-p", format[] = "#{client_termfeatures}";
    char* argv[] = {tmux, display, print, format, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(in[1]);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    std::string answer;
    const long long give_up_ms = now_ms() + wait_ms;
    bool ended = false;
    while (!ended) {
        const long long left_ms = give_up_ms - now_ms();
        if (left_ms <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left_ms));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char bytes[256];
        const ssize_t n = ::read(out[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ended = true;
        else if (answer.size() < 4096) answer.append(bytes, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (!ended) kill(pid, SIGKILL);  // too slow: our own child, by its id
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : std::string();
}

}  // namespace loader::terminal
