#pragma once
// What the Kodi screensaver shows, worked out on the CPU with no Kodi or GL:
// the frame of the saver's runs that is due now, and the picture the GL
// draws into the 4:3 letterbox, as 8-bit RGBA (bytes R, G, B, A): in the
// plain look the 320x200 screen itself, which the GL scales sharp (a
// nearest prescale by whole numbers, then linear: gl_picture), or, on a
// software rasteriser, where every texel the GL reads costs the CPU more than
// our own scaler does, the box's pixels from the sharp scaler; in the CRT
// look the box's pixels from the CRT scaler. The box's pixels are drawn
// texel for pixel.
// Only the rows a new frame changed are made again.
#include <cstdint>
#include <utility>
#include <vector>

#include "crt.hpp"
#include "display.hpp"
#include "frame_pacer.hpp"
#include "letterbox.hpp"
#include "palette_cache.hpp"
#include "saver_runs.hpp"
#include "sharp_bilinear.hpp"

namespace loader::kodi_saver {

struct due_frames {
    live::saver_runs runs;
    live::frame_pacer pacer;
    display shown;            // the frame on the screen now
    display pending;          // the next one, fetched but not yet due
    std::int64_t pending_ns = 0;
    bool have_pending = false;
    bool shown_any = false;
};

// other: the program the runs take turns with, or nullptr.
void start_due_frames(due_frames& d, const loader_program& program, const loader_program* other,
                      std::int64_t start_time_of_day_cs, int cycle_minutes, double frame_rate_hz);

// The latest frame due at now_ns (any monotonic clock): the first call shows the
// first frame and anchors the timeline there.
const display& screen_due(due_frames& d, std::uint64_t now_ns);

struct saver_picture {
    screen_look look = screen_look::plain;  // as drawn: the CRT falls back where its lines do not fit
    live::screen_rect box;
    int width = 0, height = 0;  // the picture's: the screen's (plain) or the box's (CRT)
    int prescale_x = 1, prescale_y = 1;  // the GL's whole-number enlargement before its linear step (plain)
    bool scaled_here = false;            // the box's pixels made on the CPU (the CRT, or asked for)
    sharp_bilinear_scaler scaler;
    crt_scaler crt;
    palette_cache colours;
    std::vector<std::uint32_t> converted;  // the screen in RGBA, 320x200
    std::vector<std::uint32_t> scaled;     // the box's pixels, box.width x box.height, when scaled_here
    display last;                          // the screen the picture shows
    bool drawn = false;
};

// The picture's pixels, width x height.
inline const std::uint32_t* picture_pixels(const saver_picture& p) {
    return p.scaled_here ? p.scaled.data() : p.converted.data();
}

// Fits the picture to an output of that size; the next draw is whole. scale_on_cpu: the plain look's
// box pixels made here too (a software rasteriser).
void fit_saver_picture(saver_picture& p, int output_width, int output_height, screen_look asked, bool scale_on_cpu);

// Draws what changed since the last screen: the picture's rows first..last
// that were drawn again, {1, 0} for none.
std::pair<int, int> draw_saver_picture(saver_picture& p, const display& screen);

}  // namespace loader::kodi_saver
