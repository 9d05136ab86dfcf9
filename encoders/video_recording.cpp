#include "video_recording.hpp"

#include <algorithm>

#include "gif_timing.hpp"
#include "letterbox.hpp"

namespace loader::encoders {

void convert_picture(const picture& p, native_picture& into) {
    into.width = p.width;
    into.height = p.height;
    into.pixels.resize(p.indices.size());
    std::transform(p.indices.begin(), p.indices.end(), into.pixels.begin(),
                   [&p](std::uint8_t index) { return p.colours[index]; });
}

video_frame_scaler::video_frame_scaler(int width, int height, bool native, bool crt)
    : width_(width), height_(height), native_(native), crt_(crt) {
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

crt_scaler& video_frame_scaler::crt_for(const native_picture& p) {
    for (const auto& s : crts_)
        if (s->source_width == p.width && s->source_height == p.height) return *s;
    crts_.push_back(std::make_unique<crt_scaler>(make_crt(p.width, p.height, inner_width_, inner_height_)));
    return *crts_.back();
}

// Each row made once and copied down: the doubled 320x200 picture costs little more than a copy.
void video_frame_scaler::repeat_pixels(const native_picture& p, std::uint32_t* frame,
                                       std::ptrdiff_t pitch_pixels) const {
    const int across = width_ / p.width, down = height_ / p.height;
    for (int y = 0; y < p.height; ++y) {
        const std::uint32_t* in = p.pixels.data() + static_cast<std::ptrdiff_t>(y) * p.width;
        std::uint32_t* out = frame + static_cast<std::ptrdiff_t>(y) * down * pitch_pixels;
        if (across == 1) {
            std::copy(in, in + p.width, out);
        } else {
            for (int x = 0; x < p.width; ++x) std::fill_n(out + x * across, across, in[x]);
        }
        for (int copy = 1; copy < down; ++copy) std::copy(out, out + width_, out + copy * pitch_pixels);
    }
}

void video_frame_scaler::scale_into(const native_picture& p, std::uint32_t* frame, std::ptrdiff_t pitch_pixels) {
    if (native_) {
        repeat_pixels(p, frame, pitch_pixels);
        return;
    }
    if (inner_width_ > 0 && inner_height_ > 0 && crt_)
        crt_picture(crt_for(p), p.pixels.data(), frame + static_cast<std::ptrdiff_t>(top_) * pitch_pixels + left_,
                    pitch_pixels);
    else if (inner_width_ > 0 && inner_height_ > 0)
        scale_picture(scaler_for(p), p.pixels.data(), frame + static_cast<std::ptrdiff_t>(top_) * pitch_pixels + left_,
                      pitch_pixels);
}

video_recording::video_recording(std::unique_ptr<video_writer> writer, const video_settings& settings,
                                 std::int64_t end_ns)
    : writer_(std::move(writer)), scaler_(settings.width, settings.height, settings.native, settings.crt), end_ns_(end_ns) {}

bool video_recording::show_pending(std::int64_t until_ns, std::string& error) {
    // Not scaled at all when no frame shows it.
    if (!writer_->shows_anything(pending_from_ns_, until_ns)) return true;
    const auto buffer = writer_->next_picture(error);
    if (!buffer) return false;
    scaler_.scale_into(pending_, buffer->pixels, buffer->pitch_pixels);
    return writer_->show_next(pending_from_ns_, until_ns, error);
}

bool video_recording::frame(const picture& p, std::int64_t time_ns, std::string& error) {
    last_frame_ns_ = time_ns;
    convert_picture(p, incoming_);
    if (have_pending_ && incoming_ == pending_) return true;
    if (have_pending_ && !show_pending(time_ns, error)) return false;
    std::swap(pending_, incoming_);
    pending_from_ns_ = time_ns;
    have_pending_ = true;
    return true;
}

bool video_recording::finish(bool program_ended, std::string& error) {
    constexpr std::int64_t ns_per_cs = 10'000'000;
    const std::int64_t until_ns = program_ended ? last_frame_ns_ + closing_hold_cs * ns_per_cs : end_ns_;
    if (have_pending_ && !show_pending(std::max(until_ns, last_frame_ns_), error)) return false;
    return writer_->finish(error);
}

}  // namespace loader::encoders
