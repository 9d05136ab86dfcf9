#pragma once
// Running a loader headless on virtual time and handing out its frames.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "capture_options.hpp"
#include "loader_run.hpp"

namespace loader::capture {

inline constexpr int exit_ended = 0;
inline constexpr int exit_output_failed = 1;
inline constexpr int exit_bad_arguments = 2;
inline constexpr int exit_stopped_by_until = 3;

// Called for every frame before --until; answers stop to end the run.
using frame_handler = std::function<frame_answer(const frame_view& frame)>;

struct frames_run {
    run_result result = run_result::stopped;
    std::string closing_text;  // the text screen as plain text, when the program ended
};

frames_run run_frames(const capture_options& options, const frame_handler& each_frame);

// The whole tool: runs with the options and writes the outputs they ask for.
int run_capture(const capture_options& options, std::ostream& out, std::ostream& err);

// The command line, args without the program name.
int capture_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace loader::capture
