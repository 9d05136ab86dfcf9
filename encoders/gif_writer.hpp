#pragma once
// The animated GIF: 320N x 240N, looping for ever, each image only the
// rectangle whose colours changed since the image before, unchanged pixels
// inside it transparent. Timing follows gif_timing.hpp.
//
// The global colour table is the palette of the newest frame when the first
// image is written (the frame that ended it). An image whose written pixels
// would show other colours through that table carries a local table instead.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif_image_queue.hpp"
#include "gif_timing.hpp"
#include "byte_sink.hpp"
#include "picture.hpp"

struct GifFileType;

namespace loader::encoders {

class gif_writer {
public:
    // end_ns: where the capture stops if the program has not ended by then. encoder_threads:
    // workers that encode images beside the capture (0: each is encoded in turn).
    gif_writer(byte_sink& file, int scale, std::int64_t end_ns,
               int encoder_threads = default_gif_encoder_threads());
    ~gif_writer();
    gif_writer(const gif_writer&) = delete;
    gif_writer& operator=(const gif_writer&) = delete;

    bool add_frame(const picture& p, std::int64_t time_ns, std::string& error);
    // Writes the last image (3 s when the program ended, else until the end) and the trailer.
    bool finish(bool program_ended, std::string& error);

    // Counts for tests and the report.
    int images_written() const { return images_written_; }
    int local_tables_written() const { return local_tables_written_; }

private:
    bool open_gif(const std::array<colour_rgb8, 256>& global_colours, std::string& error);
    bool write_image(const picture& p, int delay_cs, std::string& error);
    bool giflib_failed(int error_code, std::string& error) const;
    const scale_maps& maps_of(const picture& p);
    bool looks_same(const picture& a, const picture& b);

    byte_sink& file_;
    output_size size_;
    scale_maps graphics_maps_, text_maps_;
    scale_maps other_maps_;  // for pictures of any other size (tests)
    int other_maps_width_ = 0, other_maps_height_ = 0;
    gif_timeline timeline_;
    std::optional<picture> pending_;
    std::optional<picture> written_;  // what the GIF shows after the last image
    GifFileType* gif_ = nullptr;
    std::array<colour_rgb8, 256> global_colours_{};
    std::vector<std::uint8_t> changed_flags_;
    std::vector<std::uint8_t> source_row_;
    int images_written_ = 0;
    int local_tables_written_ = 0;
    gif_image_queue images_;  // last: its workers stop before the rest goes
};

}  // namespace loader::encoders
