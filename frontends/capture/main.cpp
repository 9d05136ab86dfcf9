// loader-capture: runs EFHC or EFHC2 headless on virtual time and writes what the screen showed.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <new>
#include <iostream>
#include <string>
#include <vector>

#include "capture_run.hpp"
#include "capture_signals.hpp"

namespace {

// A closed standard stream is held open on a directory, where every read or write fails: else the
// first output opened would take its number and the closing text would land in it.
void hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) {
            const int held = ::open("/", O_RDONLY | O_DIRECTORY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    hold_closed_standard_streams();
    // A reader that goes away is a write error to report, not a silent death with temporaries left.
    std::signal(SIGPIPE, SIG_IGN);
    loader::capture::install_capture_stop_handlers();
    loader::capture::capture_environment environment;
    environment.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
    environment.stop_signal = &loader::capture::capture_stop_signal;
#ifdef LOADER_BUILD_TREE_PROGRAM
    environment.video_modules.built_program = LOADER_BUILD_TREE_PROGRAM;
    environment.video_modules.built_folder = LOADER_BUILD_TREE_VIDEO_MODULES;
#endif
    int status = loader::capture::exit_output_failed;
    // Caught here, an exception unwinds through the outputs' guards (temporaries removed) first.
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        status = loader::capture::capture_main(args, std::cout, std::cerr, environment);
    } catch (const std::bad_alloc&) {
        std::cerr << "loader-capture: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "loader-capture: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "loader-capture: stopped by an unexpected error\n";
    }
    if (const int signal_number = loader::capture::capture_stop_signal) loader::end_by_signal(signal_number);
    return status;
}
