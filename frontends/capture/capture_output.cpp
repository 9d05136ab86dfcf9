#include "capture_output.hpp"

#include "output_targets.hpp"

namespace loader::capture {

bool file_output::open(const output_target& target, const capture_options& options, std::string& error) {
    switch (target.kind) {
        case target_kind::replaced_file: file_ = output_file::create(target.path, target.write_path, error); break;
        case target_kind::stream: file_ = output_file::open_stream(target.write_path, error); break;
        case target_kind::standard_output: file_ = output_file::standard_output(error); break;
        case target_kind::frame_folder: error = target.option + ": needs a file"; return false;
    }
    if (!file_) return false;
    if (target.binary && file_->is_terminal()) {
        // Binary frames would scramble the terminal and tell nobody anything.
        error = target.option + ": will not write binary frames to a terminal";
        abandon();
        return false;
    }
    if (start(*file_, options, error)) return true;
    abandon();
    return false;
}

bool file_output::start(output_file&, const capture_options&, std::string&) { return true; }
bool file_output::end(bool, std::string&) { return true; }

bool file_output::finish(bool program_ended, std::string& error) {
    return file_ && end(program_ended, error) && file_->close(error);
}

bool file_output::put_in_place(std::string& error) { return file_ && file_->put_in_place(error); }

void file_output::abandon() {
    stop();
    if (file_) file_->abandon();
}

std::uint64_t file_output::bytes_written() const { return file_ ? file_->bytes_written() : 0; }

bool file_output::writes_to_terminal() const { return file_ && file_->is_terminal(); }

const output_format* output_format_named(std::string_view option) {
    for (const output_format& format : output_formats())
        if (format.text.name == option) return &format;
    return nullptr;
}

}  // namespace loader::capture
