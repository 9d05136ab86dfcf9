#pragma once
// Frames as indexed PNG files: graphics frames 320x200 with the 256-entry
// palette, text frames 640x400 with the 16 text colours. A pHYs chunk gives
// pixels 5 wide to 6 high (unit unknown), so a viewer that honours it shows 4:3.
#include <cstdio>
#include <string>
#include <vector>

#include "picture.hpp"

namespace loader::capture {

// Pixels per unit of the pHYs chunk: 6 across for 5 down makes pixels 5 wide to 6 high.
inline constexpr unsigned png_pixels_per_unit_x = 6;
inline constexpr unsigned png_pixels_per_unit_y = 5;

bool write_indexed_png(std::FILE* file, const picture& p, std::string& error);

// "frame-000042.png"
std::string png_frame_name(long long number);

// Writes DIR/frame-NNNNNN.png for each frame, each file through a temporary
// name; on failure, or when abandoned, removes every file it wrote (and the
// directories it created).
class png_frame_directory {
public:
    bool open(const std::string& directory, std::string& error);
    bool write_frame(long long number, const picture& p, std::string& error);
    void abandon();

private:
    std::string directory_;
    std::vector<std::string> created_directories_;  // deepest first
    std::vector<std::string> written_;
};

}  // namespace loader::capture
