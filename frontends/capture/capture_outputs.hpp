#pragma once
// Every output a capture asks for, opened together before the run, written
// frame by frame, and committed together, or all abandoned.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame_records.hpp"
#include "gif_writer.hpp"
#include "loader_run.hpp"
#include "output_file.hpp"
#include "output_targets.hpp"
#include "png_frames.hpp"
#include "video_recording.hpp"

namespace loader::capture {

class capture_outputs {
public:
    capture_outputs() = default;
    capture_outputs(const capture_outputs&) = delete;
    capture_outputs& operator=(const capture_outputs&) = delete;
    ~capture_outputs() { abandon(); }

    // Opens the planned targets: temporaries for files, FIFOs and devices as they are.
    bool open(const output_plan& plan, const capture_options& options, std::string& error);
    bool frame(const frame_view& frame, std::string& error);
    bool finish(bool program_ended, std::string& error);
    // Closes everything and removes every temporary; nothing of the run is left.
    void abandon();

    std::uint64_t bytes_written() const;
    // A progress line would land among the output.
    bool writes_to_terminal() const;

private:
    bool open_file(const output_target& target, std::optional<output_file>& file, std::string& error);

    std::optional<output_file> raw_, hash_log_, gif_file_, last_png_, video_file_;
    picture last_picture_;  // for --png, written at the finish
    std::optional<gif_writer> gif_;
    std::optional<video_recording> video_;
    std::optional<png_frame_directory> png_dir_;
    std::vector<std::uint8_t> record_;
    hash_log_hasher hash_log_hasher_;
};

}  // namespace loader::capture
