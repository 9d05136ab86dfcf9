#pragma once
// Running a loader headless on virtual time and handing out its frames.
#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "capture_options.hpp"
#include "loader_run.hpp"
#include "video_module_place.hpp"

namespace loader::capture {

inline constexpr int exit_ended = 0;
inline constexpr int exit_output_failed = 1;
inline constexpr int exit_bad_arguments = 2;
inline constexpr int exit_stopped_by_until = 3;

// Called for every frame before --until; answers stop to end the run.
using frame_handler = std::function<frame_answer(const frame_view& frame)>;

struct frames_run {
    // ended only when the program ended before --until in virtual time, whatever the frame rate.
    run_result result = run_result::stopped;
    std::string closing_text;  // the text screen as plain text, when the program ended
};

frames_run run_frames(const capture_options& options, const frame_handler& each_frame);

// What the tool needs of the process around it; the defaults suit a run inside a test.
struct capture_environment {
    bool stderr_is_terminal = false;  // then progress is shown there, unless --quiet
    std::function<std::int64_t()> wall_clock_ns;  // monotonic, for progress; the steady clock if empty
    // Set by a signal handler: the run stops and removes its temporaries.
    const volatile std::sig_atomic_t* stop_signal = nullptr;
    // The video module, loaded only for --video; empty: this program's own (video_module_for).
    std::string video_module_path;
    // Where this program's own is: a build tree's program is told its build tree (main).
    video_module_places video_modules = installed_video_module_places();
};

// The whole tool: checks the outputs, runs with the options and writes the outputs they ask for.
// Returns the exit status; 128 + the signal number when stopped by one.
int run_capture(const capture_options& options, std::ostream& out, std::ostream& err,
                const capture_environment& environment = {});

// The command line, args without the program name.
int capture_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const capture_environment& environment = {});

}  // namespace loader::capture
