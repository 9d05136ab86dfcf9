#include "capture_outputs.hpp"

namespace loader::capture {

bool capture_outputs::open(const output_plan& plan, const capture_options& options, std::string& error) {
    // Streams last: opening a FIFO waits for its reader, which is pointless if a file fails.
    for (const bool streams : {false, true})
        for (const output_target& target : plan.targets) {
            const bool is_stream = target.kind == target_kind::stream || target.kind == target_kind::standard_output;
            if (is_stream != streams) continue;
            outputs_.push_back(target.format->make());
            if (!outputs_.back()->open(target, options, error)) return false;
        }
    return true;
}

bool capture_outputs::frame(const frame_view& frame, std::string& error) {
    frame_pictures pictures(frame, picture_);
    for (const auto& output : outputs_)
        if (!output->frame(pictures, error)) return false;
    return true;
}

bool capture_outputs::finish(bool program_ended, std::string& error) {
    // Every output complete before any takes its place, so a late write error replaces nothing.
    for (const auto& output : outputs_)
        if (!output->finish(program_ended, error)) return false;
    for (const auto& output : outputs_)
        if (!output->put_in_place(error)) return false;
    return true;
}

void capture_outputs::abandon() {
    for (const auto& output : outputs_) output->abandon();
    outputs_.clear();
}

std::uint64_t capture_outputs::bytes_written() const {
    std::uint64_t bytes = 0;
    for (const auto& output : outputs_) bytes += output->bytes_written();
    return bytes;
}

bool capture_outputs::writes_to_terminal() const {
    for (const auto& output : outputs_)
        if (output->writes_to_terminal()) return true;
    return false;
}

}  // namespace loader::capture
