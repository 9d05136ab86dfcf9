#pragma once
// The real loader-capture binary as a child process, with its standard output
// wherever a test puts it, for what only a process shows: its exit status or
// the signal that ended it, what it does with closed or full streams.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace loader::capture::testing {

inline constexpr auto child_time_limit = std::chrono::seconds(60);

// Where the child's standard output goes.
enum class child_stdout {
    pipe,         // read by the test
    broken_pipe,  // a pipe whose reader is gone
    closed,
    given_fd,     // a descriptor the test opened (a device made with mknod, a file)
};

struct child_setup {
    std::vector<std::string> args;  // without the program name
    std::string program = LOADER_CAPTURE_BINARY;
    child_stdout stdout_kind = child_stdout::pipe;
    int stdout_fd = -1;             // for given_fd
    bool as_nobody = false;         // root passes every permission check: run as "nobody" then
};

struct child_result {
    bool finished = false;  // within child_time_limit
    int exit_status = -1;   // when it exited
    int end_signal = 0;     // when a signal ended it
    std::string out, err;
};

class child_process {
public:
    explicit child_process(const child_setup& setup) {
        int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
        if (::pipe2(err_pipe, O_CLOEXEC) != 0) return;
        if (setup.stdout_kind == child_stdout::pipe || setup.stdout_kind == child_stdout::broken_pipe)
            if (::pipe2(out_pipe, O_CLOEXEC) != 0) return;
        if (setup.stdout_kind == child_stdout::broken_pipe) {
            ::close(out_pipe[0]);
            out_pipe[0] = -1;
        }
        // Everything the child needs is made before fork: after it, only async-signal-safe calls.
        std::vector<std::string> argv_strings{setup.program};
        argv_strings.insert(argv_strings.end(), setup.args.begin(), setup.args.end());
        std::vector<char*> argv;
        for (std::string& a : argv_strings) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int given_fd = setup.stdout_kind == child_stdout::given_fd ? setup.stdout_fd : out_pipe[1];

        pid_ = ::fork();
        if (pid_ == 0) {
            if (setup.stdout_kind == child_stdout::closed) {
                ::close(STDOUT_FILENO);
            } else {
                ::dup2(given_fd, STDOUT_FILENO);
            }
            ::dup2(err_pipe[1], STDERR_FILENO);
            // As a user starts it, whatever this test inherited (a background job ignores SIGINT).
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
            if (setup.as_nobody && ::geteuid() == 0) {
                constexpr uid_t nobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(126);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (out_pipe[1] >= 0) ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    ~child_process() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {out_fd_, err_fd_})
            if (fd >= 0) ::close(fd);
    }

    bool started() const { return pid_ > 0; }
    void send(int signal_number) const { ::kill(pid_, signal_number); }

    // Reads its output until it ends, or kills it at the time limit.
    child_result finish() {
        child_result result;
        const auto deadline = std::chrono::steady_clock::now() + child_time_limit;
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            read_some(fds[0], out_fd_, result.out);
            read_some(fds[1], err_fd_, result.err);
        }
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                return result;
            }
            ::usleep(10'000);
        }
        reaped_ = true;
        result.finished = true;
        if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
        return result;
    }

private:
    static void read_some(const pollfd& p, int& fd, std::string& into) {
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int out_fd_ = -1, err_fd_ = -1;
};

inline child_result run_child(const child_setup& setup) {
    child_process child(setup);
    if (!child.started()) return {};
    return child.finish();
}

}  // namespace loader::capture::testing
