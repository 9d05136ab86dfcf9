#include "capture_run.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include <unistd.h>

#include "capture_outputs.hpp"
#include "capture_progress.hpp"
#include "video_module_place.hpp"
#include "video_writer.hpp"
#include "text_output.hpp"

namespace loader::capture {

namespace {

int stop_signal_of(const capture_environment& environment) {
    return environment.stop_signal ? static_cast<int>(*environment.stop_signal) : 0;
}

std::int64_t steady_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Text for standard output: false, with the reason in error, when it cannot be written.
bool write_out(std::ostream& out, const std::string& text, std::string& error) {
    errno = 0;
    out << text << std::flush;
    if (out) return true;
    error = std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO);
    return false;
}

}  // namespace

frames_run run_frames(const capture_options& options, const frame_handler& each_frame) {
    run_settings settings;
    settings.start_time_of_day_cs = options.seed;
    settings.frame_rate_hz = options.rate_hz;
    settings.keys = options.keys;
    settings.until_ns = options.until_ns;
    settings.sink = [&each_frame](const frame_view& frame, key_input&) { return each_frame(frame); };
    const run_outcome ran = run_loader(*options.program, std::move(settings));
    frames_run run;
    run.result = ran.result;
    if (run.result == run_result::ended) run.closing_text = text_screen_plain(*ran.final_screen);
    return run;
}

// The module for this program, checked and opened: a descriptor to load it through, or -1 with the
// reason when it may not be loaded; shown names it.
int video_module_to_load(const capture_environment& environment, std::string& shown, std::string& why_not) {
    std::filesystem::path module = environment.video_module_path;
    if (module.empty()) {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        const auto found = video_module_for(ec ? std::filesystem::path() : program, environment.video_modules);
        if (!found) {
            why_not = "cannot tell where this program is, so where its video module is";
            return -1;
        }
        module = *found;
    }
    shown = module.string();
    const checked_video_module checked = open_video_module(std::filesystem::absolute(module), ::geteuid());
    if (checked.result == module_check::missing) why_not = missing_video_module_text(module);
    if (checked.result == module_check::refused) why_not = "the video module is not loaded: " + checked.why_not;
    return checked.fd;
}

int run_capture(const capture_options& options, std::ostream& out, std::ostream& err,
                const capture_environment& environment) {
    std::string error;
    output_plan plan;
    const target_problem problem = check_output_targets(options, plan, error);
    if (problem != target_problem::none) {
        err << "loader-capture: " << error << "\n";
        return problem == target_problem::clash ? exit_bad_arguments : exit_output_failed;
    }
    capture_outputs outputs;
    const bool opened = outputs.open(plan, options, error);
    if (const int signal_number = stop_signal_of(environment)) return 128 + signal_number;
    if (!opened) {
        outputs.abandon();
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }

    std::optional<progress_meter> progress;
    if (environment.stderr_is_terminal && !options.quiet && !outputs.writes_to_terminal())
        progress.emplace(err, environment.wall_clock_ns ? environment.wall_clock_ns : steady_clock_ns,
                         expected_end_ns(options));
    const frames_run run = run_frames(options, [&](const frame_view& frame) {
        if (stop_signal_of(environment) != 0 || !outputs.frame(frame, error)) return frame_answer::stop;
        if (progress) progress->update(frame.time_ns, frame.number + 1, outputs.bytes_written());
        return frame_answer::go_on;
    });
    if (progress) progress->clear();
    const bool ended = run.result == run_result::ended;
    if (error.empty() && stop_signal_of(environment) == 0) outputs.finish(ended, error);
    if (const int signal_number = stop_signal_of(environment)) {
        outputs.abandon();
        return 128 + signal_number;
    }
    if (!error.empty()) {
        outputs.abandon();
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }
    if (!ended) return exit_stopped_by_until;
    // An output on standard output has it to itself.
    if (!plan.uses_standard_output && !write_out(out, run.closing_text, error)) {
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }
    return exit_ended;
}

int capture_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const capture_environment& environment) {
    const parsed_arguments parsed = parse_capture_arguments(args);
    if (parsed.help || parsed.version) {
        std::string error;
        if (write_out(out, parsed.help ? usage_text() : version_text(), error)) return exit_ended;
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }
    if (!parsed.options) {
        err << "loader-capture: " << parsed.error << " (see --help)\n";
        return exit_bad_arguments;
    }
    if (!parsed.options->video_path.empty() && !LOADER_HAS_VIDEO_MODULE && environment.video_module_path.empty()) {
        err << "loader-capture: --video: this build cannot write video (built without FFmpeg's libraries)\n";
        return exit_bad_arguments;
    }
    if (!parsed.options->video_path.empty()) {
        // Only now: FFmpeg's libraries cost every other run tens of milliseconds to map.
        std::string error, shown;
        const int module = video_module_to_load(environment, shown, error);
        if (module < 0 || !load_video_module(path_of_descriptor(module), shown, error)) {
            if (module >= 0) ::close(module);
            err << "loader-capture: --video: " << error << "\n";
            return exit_bad_arguments;
        }
        // Left open: the loaded module's name, /proc/self/fd/N, goes on naming it (for a debugger).
    }
    return run_capture(*parsed.options, out, err, environment);
}

}  // namespace loader::capture
