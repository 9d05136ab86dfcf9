#pragma once
// Reading a video back with the FFmpeg libraries that wrote it, and the
// pictures it should show, made the way a reader of the raw frames would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frame_records.hpp"
#include "crt.hpp"
#include "letterbox.hpp"
#include "picture.hpp"
#include "sharp_bilinear.hpp"

namespace loader::capture::testing {

using namespace loader::encoders;

struct decoded_frame {
    std::int64_t pts_ns = 0;
    std::uint32_t crc = 0;  // of the pixels
};

// Each frame's pixels, 0x00RRGGBB, as it is decoded (a whole video would not fit in memory).
using frame_check = std::function<void(std::size_t index, const std::vector<std::uint32_t>& pixels)>;

struct decoded_video {
    bool opened = false;
    std::string codec;
    std::string pixel_format;
    int width = 0, height = 0;
    AVRational sample_aspect{0, 1};  // as the decoded frames carry it
    std::int64_t duration_ns = 0;  // the container's; -1 when it does not say
    AVRational time_base{0, 1};
    std::vector<decoded_frame> frames;
};

inline std::int64_t to_ns(std::int64_t ticks, AVRational time_base) {
    return av_rescale_q(ticks, time_base, AVRational{1, 1'000'000'000});
}

// Every frame, back in 8-bit RGB (limited-range BT.709 undone for YUV).
inline decoded_video decode_video(const std::string& path, const frame_check& check = {}) {
    decoded_video video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return video;
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return video;
    }
    AVStream* stream = format->streams[0];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    codec->thread_count = 1;
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return video;
    }
    video.opened = true;
    video.codec = decoder->name;
    video.pixel_format = av_get_pix_fmt_name(codec->pix_fmt);
    video.width = codec->width;
    video.height = codec->height;
    // A streamed file may not know its length.
    video.duration_ns = format->duration == AV_NOPTS_VALUE ? -1 : format->duration * 1000;
    video.time_base = stream->time_base;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* to_rgb = nullptr;
    std::vector<std::uint32_t> pixels;
    auto take_frames = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            decoded_frame out;
            out.pts_ns = to_ns(frame->best_effort_timestamp, stream->time_base);
            video.sample_aspect = av_guess_sample_aspect_ratio(format, stream, frame);
            pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
            std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(pixels.data())};
            const int pitches[1] = {frame->width * 4};
            if (frame->format == AV_PIX_FMT_0RGB32) {
                for (int y = 0; y < frame->height; ++y)
                    std::memcpy(planes[0] + static_cast<std::ptrdiff_t>(y) * pitches[0],
                                frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                                static_cast<std::size_t>(pitches[0]));
            } else {
                if (!to_rgb) {
                    to_rgb = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            frame->width, frame->height, AV_PIX_FMT_0RGB32, SWS_BILINEAR, nullptr,
                                            nullptr, nullptr);
                    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                    sws_setColorspaceDetails(to_rgb, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
                }
                sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            }
            for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
            out.crc = crc32_of(reinterpret_cast<const std::uint8_t*>(pixels.data()), pixels.size() * 4);
            if (check) check(video.frames.size(), pixels);
            video.frames.push_back(out);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        take_frames();
    }
    avcodec_send_packet(codec, nullptr);
    take_frames();
    sws_freeContext(to_rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return video;
}

// A frame of the capture as the video should show it: the picture's colours
// scaled sharp-bilinear into the 4:3 rectangle, black around.
struct screen_colours {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const screen_colours&) const = default;
};

inline screen_colours colours_of(const display& screen) {
    const picture p = picture_of(screen);
    screen_colours c{p.width, p.height, {}};
    for (const std::uint8_t index : p.indices) c.pixels.push_back(p.colours[index]);
    return c;
}

inline std::vector<std::uint32_t> expected_video_frame(const screen_colours& c, int width, int height) {
    const live::screen_rect inner = live::letterbox_in(width, height);
    sharp_bilinear_scaler scaler = make_sharp_bilinear(c.width, c.height, inner.width, inner.height);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height, 0);
    scale_picture(scaler, c.pixels.data(), frame.data() + static_cast<std::ptrdiff_t>(inner.y) * width + inner.x,
                  width);
    return frame;
}

// The frame with --look crt: the CRT look of the picture in the letterbox.
inline std::vector<std::uint32_t> expected_crt_video_frame(const screen_colours& c, int width, int height) {
    const live::screen_rect inner = live::letterbox_in(width, height);
    // Made once a size: its tables take longer than a frame.
    static std::vector<crt_scaler> made;
    auto fits = [&](const crt_scaler& m) {
        return m.source_width == c.width && m.output_width == inner.width && m.output_height == inner.height;
    };
    auto found = std::find_if(made.begin(), made.end(), fits);
    if (found == made.end()) found = made.insert(made.end(), make_crt(c.width, c.height, inner.width, inner.height));
    crt_scaler& crt = *found;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height, 0);
    crt_picture(crt, c.pixels.data(), frame.data() + static_cast<std::ptrdiff_t>(inner.y) * width + inner.x, width);
    return frame;
}

// The .mkv archive's frame: each picture pixel repeated to fill width x height (320x200 doubled).
inline std::vector<std::uint32_t> repeated_video_frame(const screen_colours& c, int width, int height) {
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[static_cast<std::size_t>(y) * width + x] =
                c.pixels[static_cast<std::size_t>(y * c.height / height) * c.width + x * c.width / width];
    return frame;
}

// Over the three channels, in dB; 99 for identical pictures.
inline double psnr_db(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    std::uint64_t squared = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255);
            squared += static_cast<std::uint64_t>(d * d);
        }
    }
    if (squared == 0) return 99;
    const double mean = static_cast<double>(squared) / (static_cast<double>(a.size()) * 3);
    return 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace loader::capture::testing
