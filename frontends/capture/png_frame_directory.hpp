#pragma once
// The --png-dir output's folder of frames.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "byte_sink.hpp"
#include "picture.hpp"

namespace loader::capture {

using namespace loader::encoders;

// "frame-000042.png"
std::string png_frame_name(long long number);

// DIR/frame-NNNNNN.png for each frame. The frames go into a fresh directory
// beside DIR, which replaces DIR when the run is complete: then DIR holds
// this run's frames and nothing of the earlier run's, and until then (or
// after a failure) it is as it was. What someone else put into DIR during the
// run goes back into it; where it cannot (a frame's name this run also has)
// the run fails and DIR is left as it was. Missing parents of DIR are made,
// and removed again after a failure.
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
    bool is_earlier_frame(const std::string& name, const struct stat& st) const;
    bool put_back_what_was_added(int earlier_fd, int directory_fd, std::vector<std::string>& put_back,
                                 std::string& error) const;
    std::string shown_path_, directory_, temporary_;
    // What the earlier run left, as this one started, by name. An inode freed is soon used again,
    // so a file written afresh under a frame's name is told apart by its change time too.
    struct file_identity {
        dev_t device;
        ino_t inode;
        std::int64_t changed_ns;
        bool operator==(const file_identity&) const = default;
    };
    static file_identity identity_of(const struct stat& st);
    std::unordered_map<std::string, file_identity> earlier_frames_;
    std::vector<std::string> made_parents_;  // deepest first, removed again if the run fails
    bool exists_ = false;
    std::uint64_t bytes_written_ = 0;
    encoders::memory_sink encoded_;
};

}  // namespace loader::capture
