#pragma once
// The capture as a video: each frame's picture in 8-bit colour, scaled
// sharp-bilinear (or drawn as a CRT showed it) into the largest 4:3 rectangle
// of the video's size (black around it), handed to the video writer for as long as it stayed on screen.
// A picture that did not change only lasts longer. The text screen an ended
// program leaves stays closing_hold_cs, as in the GIF.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crt.hpp"
#include "picture.hpp"
#include "sharp_bilinear.hpp"
#include "video_writer.hpp"

namespace loader::encoders {

// The frame's picture in 0x00RRGGBB: 320x200, or 640x400 for the text screen.
struct native_picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const native_picture&) const = default;
};
void convert_picture(const picture& p, native_picture& into);

// Scales native pictures into a video frame of one size.
class video_frame_scaler {
public:
    // native: each picture's pixels repeated a whole number of times to fill width x height, nothing blended.
    // crt: the CRT look (the caller has checked that it fits the height).
    video_frame_scaler(int width, int height, bool native = false, bool crt = false);
    // Into a frame of rows pitch_pixels apart: only the 4:3 picture is written, what is around it is left.
    void scale_into(const native_picture& p, std::uint32_t* frame, std::ptrdiff_t pitch_pixels);

private:
    sharp_bilinear_scaler& scaler_for(const native_picture& p);
    crt_scaler& crt_for(const native_picture& p);
    void repeat_pixels(const native_picture& p, std::uint32_t* frame, std::ptrdiff_t pitch_pixels) const;
    int width_, height_;
    bool native_, crt_;
    int left_ = 0, top_ = 0, inner_width_ = 0, inner_height_ = 0;
    std::vector<std::unique_ptr<sharp_bilinear_scaler>> scalers_;
    std::vector<std::unique_ptr<crt_scaler>> crts_;
};

class video_recording {
public:
    // end_ns: where the capture stops if the program has not ended by then.
    video_recording(std::unique_ptr<video_writer> writer, const video_settings& settings, std::int64_t end_ns);
    // The picture on screen from time_ns.
    bool frame(const picture& p, std::int64_t time_ns, std::string& error);
    bool finish(bool program_ended, std::string& error);

private:
    bool show_pending(std::int64_t until_ns, std::string& error);

    std::unique_ptr<video_writer> writer_;
    video_frame_scaler scaler_;
    std::int64_t end_ns_;
    native_picture pending_, incoming_;
    bool have_pending_ = false;
    std::int64_t pending_from_ns_ = 0;
    std::int64_t last_frame_ns_ = 0;
};

}  // namespace loader::encoders
