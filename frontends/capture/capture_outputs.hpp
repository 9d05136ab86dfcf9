#pragma once
// Every output a capture asks for, opened together before the run, written
// frame by frame, and put in place together, or all abandoned.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_output.hpp"
#include "output_targets.hpp"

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
    std::vector<std::unique_ptr<capture_output>> outputs_;
    picture picture_;  // the frame's 8-bit picture, made once a frame for every output that needs it
};

}  // namespace loader::capture
