#include "capture_run.hpp"

#include <memory>
#include <optional>
#include <ostream>

#include "frame_records.hpp"
#include "gif_writer.hpp"
#include "output_file.hpp"
#include "picture.hpp"
#include "png_frames.hpp"
#include "text_output.hpp"

namespace loader::capture {

namespace {

// Every output the options ask for, written frame by frame, committed together.
class capture_outputs {
public:
    bool open(const capture_options& options, std::string& error) {
        if (!open_file(options.raw_path, raw_, error) || !open_file(options.hash_log_path, hash_log_, error) ||
            !open_file(options.gif_path, gif_file_, error))
            return false;
        if (gif_file_) gif_.emplace(*gif_file_, options.scale, options.until_ns);
        if (!options.png_dir.empty()) {
            png_dir_.emplace();
            if (!png_dir_->open(options.png_dir, error)) return false;
        }
        return true;
    }

    bool frame(const frame_view& frame, std::string& error) {
        const display& screen = frame.screen;
        if (raw_) {
            record_.clear();
            append_raw_record(record_, screen, frame.time_ns);
            if (!raw_->write(record_.data(), record_.size())) return write_failed(*raw_, error);
        }
        if (hash_log_) {
            const std::string line = hash_log_line(frame.number, frame.time_ns, screen);
            if (!hash_log_->write(line.data(), line.size())) return write_failed(*hash_log_, error);
        }
        if (gif_ || png_dir_) {
            picture p = picture_of(screen);
            if (png_dir_ && !png_dir_->write_frame(frame.number, p, error)) return false;
            if (gif_ && !gif_->add_frame(std::move(p), frame.time_ns, error)) return false;
        }
        return true;
    }

    bool finish(bool program_ended, std::string& error) {
        if (gif_ && !gif_->finish(program_ended, error)) return false;
        for (std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_})
            if (*file && !(*file)->commit(error)) return false;
        return true;
    }

    void abandon() {
        gif_.reset();
        for (std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_})
            if (*file) (*file)->abandon();
        if (png_dir_) png_dir_->abandon();
    }

private:
    static bool open_file(const std::string& path, std::optional<output_file>& file, std::string& error) {
        if (path.empty()) return true;
        file = output_file::create(path, error);
        return file.has_value();
    }

    static bool write_failed(const output_file& file, std::string& error) {
        error = cannot_write_message(file.path(), errno ? errno : EIO);
        return false;
    }

    std::optional<output_file> raw_, hash_log_, gif_file_;
    std::optional<gif_writer> gif_;
    std::optional<png_frame_directory> png_dir_;
    std::vector<std::uint8_t> record_;
};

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

int run_capture(const capture_options& options, std::ostream& out, std::ostream& err) {
    capture_outputs outputs;
    std::string error;
    if (!outputs.open(options, error)) {
        outputs.abandon();
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }
    const frames_run run = run_frames(options, [&](const frame_view& frame) {
        return outputs.frame(frame, error) ? frame_answer::go_on : frame_answer::stop;
    });
    const bool ended = run.result == run_result::ended;
    if (error.empty()) outputs.finish(ended, error);
    if (!error.empty()) {
        outputs.abandon();
        err << "loader-capture: " << error << "\n";
        return exit_output_failed;
    }
    if (!ended) return exit_stopped_by_until;
    out << run.closing_text;
    return exit_ended;
}

int capture_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const parsed_arguments parsed = parse_capture_arguments(args);
    if (parsed.help) {
        out << usage_text();
        return exit_ended;
    }
    if (parsed.version) {
        out << version_text();
        return exit_ended;
    }
    if (!parsed.options) {
        err << "loader-capture: " << parsed.error << " (see --help)\n";
        return exit_bad_arguments;
    }
    return run_capture(*parsed.options, out, err);
}

}  // namespace loader::capture
