#pragma once
// The --png-dir output's folder of frames.
#include <cstdint>
#include <string>
#include <vector>

#include "byte_sink.hpp"
#include "picture.hpp"

namespace loader::capture {

using namespace loader::encoders;

// "frame-000042.png"
std::string png_frame_name(long long number);

// DIR/frame-NNNNNN.png for each frame. The frames go into a fresh directory
// beside DIR, which replaces DIR when the run is complete: then DIR holds
// exactly this run's frames, and until then (or after a failure) it is as it
// was. Missing parents of DIR are made, and removed again after a failure.
class png_frame_directory {
public:
    png_frame_directory() = default;
    png_frame_directory(const png_frame_directory&) = delete;
    png_frame_directory& operator=(const png_frame_directory&) = delete;
    ~png_frame_directory() { abandon(); }

    // shown_path names DIR in messages; directory is DIR through links; exists: an earlier DIR to replace.
    bool open(const std::string& shown_path, const std::string& directory, bool exists, std::string& error);
    bool write_frame(long long number, const picture& p, std::string& error);
    // Puts the new directory in DIR's place and removes the earlier one's frames.
    bool commit(std::string& error);
    // Removes the new directory and everything in it.
    void abandon();
    std::uint64_t bytes_written() const { return bytes_written_; }

private:
    std::string shown_path_, directory_, temporary_;
    std::vector<std::string> made_parents_;  // deepest first, removed again if the run fails
    bool exists_ = false;
    std::uint64_t bytes_written_ = 0;
    encoders::memory_sink encoded_;
};

}  // namespace loader::capture
