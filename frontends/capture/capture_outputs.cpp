#include "capture_outputs.hpp"

#include <cerrno>

#include "frame_records.hpp"
#include "picture.hpp"

namespace loader::capture {

namespace {

bool write_failed(const output_file& file, std::string& error) {
    error = cannot_write_message(file.path(), errno ? errno : EIO);
    return false;
}

}  // namespace

bool capture_outputs::open_file(const output_target& target, std::optional<output_file>& file, std::string& error) {
    switch (target.kind) {
        case target_kind::replaced_file: file = output_file::create(target.path, target.write_path, error); break;
        case target_kind::stream: file = output_file::open_stream(target.write_path, error); break;
        case target_kind::standard_output: file = output_file::standard_output(error); break;
        case target_kind::frame_folder: return false;
    }
    if (!file) return false;
    if (target.binary && file->is_terminal()) {
        // Binary frames would scramble the terminal and tell nobody anything.
        error = target.option + ": will not write binary frames to a terminal";
        return false;
    }
    return true;
}

bool capture_outputs::open(const output_plan& plan, const capture_options& options, std::string& error) {
    // Streams last: opening a FIFO waits for its reader, which is pointless if a file fails.
    for (const bool streams : {false, true})
        for (const output_target& target : plan.targets) {
            const bool is_stream = target.kind == target_kind::stream || target.kind == target_kind::standard_output;
            if (is_stream != streams) continue;
            if (target.kind == target_kind::frame_folder) {
                png_dir_.emplace();
                if (!png_dir_->open(target.path, target.write_path, target.exists, error)) return false;
                continue;
            }
            std::optional<output_file>& file = target.option == "--gif"     ? gif_file_
                                               : target.option == "--raw"   ? raw_
                                               : target.option == "--png"   ? last_png_
                                               : target.option == "--video" ? video_file_
                                                                            : hash_log_;
            if (!open_file(target, file, error)) return false;
        }
    if (gif_file_) gif_.emplace(*gif_file_, options.scale, options.until_ns);
    if (video_file_) {
        video_settings settings;
        settings.format = options.video;
        settings.width = options.video_width;
        settings.height = options.video_height;
        settings.native = options.video_native;
        settings.constant_rate_hz = video_constant_rate_hz(options);
        auto writer = video_writer::open(*video_file_, settings, error);
        if (!writer) return false;
        video_.emplace(std::move(writer), settings, options.until_ns);
    }
    return true;
}

bool capture_outputs::frame(const frame_view& frame, std::string& error) {
    const display& screen = frame.screen;
    if (raw_) {
        record_.clear();
        append_raw_record(record_, screen, frame.time_ns);
        if (!raw_->write(record_.data(), record_.size())) return write_failed(*raw_, error);
    }
    if (hash_log_) {
        const std::string line = hash_log_hasher_.line(frame.number, frame.time_ns, screen);
        if (!hash_log_->write(line.data(), line.size())) return write_failed(*hash_log_, error);
    }
    if (gif_ || png_dir_ || last_png_) {
        picture p = picture_of(screen);
        if (png_dir_ && !png_dir_->write_frame(frame.number, p, error)) return false;
        if (last_png_) last_picture_ = p;
        if (gif_ && !gif_->add_frame(std::move(p), frame.time_ns, error)) return false;
    }
    if (video_ && !video_->frame(frame, error)) return false;
    return true;
}

bool capture_outputs::finish(bool program_ended, std::string& error) {
    if (gif_ && !gif_->finish(program_ended, error)) return false;
    if (last_png_ && !write_indexed_png(last_png_->stream(), last_picture_, error)) {
        error = "--png: cannot write \"" + last_png_->path() + "\": " + error;
        return false;
    }
    if (video_ && !video_->finish(program_ended, error)) return false;
    // Every file complete before any takes its place, so a late write error replaces nothing.
    for (std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_, &last_png_, &video_file_})
        if (*file && !(*file)->close(error)) return false;
    if (png_dir_ && !png_dir_->commit(error)) return false;
    for (std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_, &last_png_, &video_file_})
        if (*file && !(*file)->put_in_place(error)) return false;
    return true;
}

void capture_outputs::abandon() {
    gif_.reset();
    video_.reset();
    for (std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_, &last_png_, &video_file_})
        if (*file) (*file)->abandon();
    if (png_dir_) png_dir_->abandon();
}

std::uint64_t capture_outputs::bytes_written() const {
    std::uint64_t bytes = png_dir_ ? png_dir_->bytes_written() : 0;
    for (const std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_, &last_png_, &video_file_})
        if (*file) bytes += (*file)->bytes_written();
    return bytes;
}

bool capture_outputs::writes_to_terminal() const {
    for (const std::optional<output_file>* file : {&raw_, &hash_log_, &gif_file_, &last_png_, &video_file_})
        if (*file && (*file)->is_terminal()) return true;
    return false;
}

}  // namespace loader::capture
