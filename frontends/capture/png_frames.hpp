#pragma once
// Frames as indexed PNG files: graphics frames 320x200 with the 256-entry
// palette, text frames 640x400 with the 16 text colours. A pHYs chunk gives
// pixels 5 wide to 6 high (unit unknown), so a viewer that honours it shows 4:3.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture.hpp"

namespace loader::capture {

// Pixels per unit of the pHYs chunk: 6 across for 5 down makes pixels 5 wide to 6 high.
inline constexpr unsigned png_pixels_per_unit_x = 6;
inline constexpr unsigned png_pixels_per_unit_y = 5;

// On failure error is the reason alone ("No space left on device"); bytes, if given, counts what was written.
bool write_indexed_png(std::FILE* file, const picture& p, std::string& error, std::uint64_t* bytes = nullptr);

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
};

}  // namespace loader::capture
