#include "video_recording.hpp"

#include <algorithm>

#include "gif_timing.hpp"
#include "letterbox.hpp"
#include "picture.hpp"

namespace loader::capture {

void convert_screen(const display& screen, native_picture& into) {
    const picture p = picture_of(screen);
    into.width = p.width;
    into.height = p.height;
    into.pixels.resize(p.indices.size());
    std::transform(p.indices.begin(), p.indices.end(), into.pixels.begin(),
                   [&p](std::uint8_t index) { return p.colours[index]; });
}

video_frame_scaler::video_frame_scaler(int width, int height)
    : width_(width), height_(height), frame_(static_cast<std::size_t>(width) * height, 0) {
    const live::screen_rect inner = live::letterbox_in(width, height);
    left_ = inner.x;
    top_ = inner.y;
    inner_width_ = inner.width;
    inner_height_ = inner.height;
}

sharp_bilinear_scaler& video_frame_scaler::scaler_for(const native_picture& p) {
    for (const auto& s : scalers_)
        if (s->source_width == p.width && s->source_height == p.height) return *s;
    scalers_.push_back(std::make_unique<sharp_bilinear_scaler>(
        make_sharp_bilinear(p.width, p.height, inner_width_, inner_height_)));
    return *scalers_.back();
}

const std::vector<std::uint32_t>& video_frame_scaler::scale(const native_picture& p) {
    if (inner_width_ > 0 && inner_height_ > 0)
        scale_picture(scaler_for(p), p.pixels.data(), frame_.data() + static_cast<std::ptrdiff_t>(top_) * width_ + left_,
                      width_);
    return frame_;
}

video_recording::video_recording(std::unique_ptr<video_writer> writer, const video_settings& settings,
                                 std::int64_t end_ns)
    : writer_(std::move(writer)), scaler_(settings.width, settings.height), end_ns_(end_ns) {}

bool video_recording::show_pending(std::int64_t until_ns, std::string& error) {
    // Not scaled at all when no frame shows it.
    if (!writer_->shows_anything(pending_from_ns_, until_ns)) return true;
    return writer_->show(scaler_.scale(pending_).data(), pending_from_ns_, until_ns, error);
}

bool video_recording::frame(const frame_view& frame, std::string& error) {
    last_frame_ns_ = frame.time_ns;
    convert_screen(frame.screen, incoming_);
    if (have_pending_ && incoming_ == pending_) return true;
    if (have_pending_ && !show_pending(frame.time_ns, error)) return false;
    std::swap(pending_, incoming_);
    pending_from_ns_ = frame.time_ns;
    have_pending_ = true;
    return true;
}

bool video_recording::finish(bool program_ended, std::string& error) {
    constexpr std::int64_t ns_per_cs = 10'000'000;
    const std::int64_t until_ns = program_ended ? last_frame_ns_ + closing_hold_cs * ns_per_cs : end_ns_;
    if (have_pending_ && !show_pending(std::max(until_ns, last_frame_ns_), error)) return false;
    return writer_->finish(error);
}

}  // namespace loader::capture
