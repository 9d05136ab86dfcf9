// The video writer through FFmpeg: built as the module loader-capture loads for --video.
#include "video_writer.hpp"

#include <type_traits>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace loader::encoders {

namespace {

// Fixed, not the machine's core count: x264 and libvpx output depends on it.
constexpr int encoder_threads = 8;
// FFV1's output depends on its slices only; a picture is coded slice by slice across the threads, so more
// of both keep more cores busy: 48 slices on 12 threads codes 640x400 in a third of the time 4 slices on 8 did.
constexpr int ffv1_threads = 12;
constexpr int ffv1_slices = 48;
constexpr int io_buffer_bytes = 1 << 16;
constexpr AVRational nanoseconds = {1, 1'000'000'000};

std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* muxer_of(video_format format) {
    switch (format) {
        case video_format::mkv: return "matroska";
        case video_format::mp4: return "mp4";
        case video_format::webm: return "webm";
    }
    return "matroska";
}

// Our 0x00RRGGBB words in the machine's own byte order (B, G, R, 0 in memory on a little-endian one).
constexpr AVPixelFormat our_pixels = AV_PIX_FMT_0RGB32;

void set_encoder_options(video_format format, AVCodecContext* codec) {
    void* priv = codec->priv_data;
    switch (format) {
        case video_format::mkv:
            // Version 3 codes slices in parallel and checks each with a CRC. Golomb-Rice coding (the default)
            // rather than the range coder: 1.7 times the size, 1.4 times the speed.
            codec->level = 3;
            codec->slices = ffv1_slices;
            codec->thread_count = ffv1_threads;
            av_opt_set_int(priv, "slicecrc", 1, 0);
            codec->gop_size = 1;
            break;
        case video_format::mp4:
            // superfast: a quarter faster than veryfast here, the files still a few MB a minute.
            av_opt_set(priv, "preset", "superfast", 0);
            av_opt_set(priv, "crf", "18", 0);
            break;
        case video_format::webm:
            // Real-time mode at its fastest: 2.5 times the speed of "good", a quarter larger.
            av_opt_set(priv, "deadline", "realtime", 0);
            av_opt_set_int(priv, "cpu-used", 8, 0);
            av_opt_set_int(priv, "crf", 32, 0);
            av_opt_set_int(priv, "row-mt", 1, 0);
            codec->bit_rate = 0;
            break;
    }
}

}  // namespace

class ffmpeg_video_writer final : public video_writer {
public:
    static std::unique_ptr<ffmpeg_video_writer> open(byte_sink& file, const video_settings& settings,
                                                     std::string& error);
    ~ffmpeg_video_writer() override;
    ffmpeg_video_writer(const ffmpeg_video_writer&) = delete;
    ffmpeg_video_writer& operator=(const ffmpeg_video_writer&) = delete;

    bool shows_anything(std::int64_t from_ns, std::int64_t to_ns) const override;
    std::optional<picture_buffer> next_picture(std::string& error) override;
    bool show_next(std::int64_t from_ns, std::int64_t to_ns, std::string& error) override;
    bool finish(std::string& error) override;

    struct state;
    // Frames first_pts.. (count of them), each lasting duration, in the codec's time base.
    struct frame_span {
        std::int64_t first_pts = 0, count = 0, duration = 0;
    };

private:
    std::optional<frame_span> frames_for(std::int64_t from_ns, std::int64_t to_ns) const;
    explicit ffmpeg_video_writer(std::unique_ptr<state> s);
    std::unique_ptr<state> state_;
};

struct ffmpeg_video_writer::state {
    byte_sink* file = nullptr;
    video_settings settings;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* to_yuv = nullptr;
    bool write_failed = false;
    AVRational rate{0, 1};           // constant-rate videos
    std::int64_t planned_pts = 0;    // the first free timestamp, in the codec's time base
    std::map<std::int64_t, std::int64_t> duration_of_pts;  // packets come out reordered

    // Pictures are made on the caller's thread, converted to yuv420p on a second (not for .mkv) and encoded
    // on a third, each stage working on its own picture. The pictures go round: a stage takes a spare one,
    // fills it in place and hands it on; the last stage gives it back.
    struct job {
        AVFrame* picture = nullptr;
        frame_span span;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::thread converter, encoder;
    std::deque<job> jobs;       // our pixels, for the converter, or for .mkv the encoder
    std::deque<job> converted;  // yuv420p, for the encoder
    std::vector<AVFrame*> spare_pictures, spare_yuv;
    AVFrame* filling = nullptr;  // handed out by next_picture, not shown yet
    std::deque<AVPacket*> ready_packets;
    bool stopping = false;
    bool converting = false, encoding = false;  // a picture taken off a queue and not done yet
    bool converter_done = false;
    std::string worker_error;

    std::deque<job>& encoder_queue() { return to_yuv ? converted : jobs; }

    // Under the lock: an error stops every stage, and what was queued goes back.
    void stop_on_error(const std::string& error) {
        if (worker_error.empty()) worker_error = error;
        for (job& j : jobs) spare_pictures.push_back(j.picture);
        for (job& j : converted) spare_yuv.push_back(j.picture);
        jobs.clear();
        converted.clear();
        changed.notify_all();
    }

    void convert_jobs() {
        std::unique_lock lock(mutex);
        for (;;) {
            // At most two converted pictures ahead of the encoder.
            changed.wait(lock, [&] {
                return !worker_error.empty() || (jobs.empty() && stopping) ||
                       (!jobs.empty() && converted.size() + encoding < 2);
            });
            if (!worker_error.empty() || jobs.empty()) break;
            job next = jobs.front();
            jobs.pop_front();
            converting = true;
            AVFrame* yuv = take_frame(spare_yuv, codec->pix_fmt);
            lock.unlock();
            std::string error;
            const int done = yuv ? sws_scale_frame(to_yuv, yuv, next.picture) : AVERROR(ENOMEM);
            if (done < 0) fail("cannot convert to yuv420p", done, error);
            lock.lock();
            converting = false;
            spare_pictures.push_back(next.picture);
            if (done < 0) {
                if (yuv) spare_yuv.push_back(yuv);
                stop_on_error(error);
                break;
            }
            converted.push_back({yuv, next.span});
            changed.notify_all();
        }
        converter_done = true;
        changed.notify_all();
    }

    void encode_jobs() {
        std::unique_lock lock(mutex);
        std::deque<job>& queue = encoder_queue();
        std::vector<AVFrame*>& spares = to_yuv ? spare_yuv : spare_pictures;
        for (;;) {
            changed.wait(lock, [&] { return !worker_error.empty() || !queue.empty() || (stopping && converter_done); });
            if (!worker_error.empty() || queue.empty()) return;
            job next = queue.front();
            queue.pop_front();
            encoding = true;
            lock.unlock();
            std::string error;
            bool ok = true;
            for (std::int64_t i = 0; ok && i < next.span.count; ++i)
                ok = encode(next.picture, next.span.first_pts + i, next.span.duration, error);
            lock.lock();
            encoding = false;
            spares.push_back(next.picture);
            if (!ok) {
                stop_on_error(error);
                return;
            }
            changed.notify_all();
        }
    }

    void start_workers() {
        converter_done = !to_yuv;
        if (to_yuv) converter = std::thread([this] { convert_jobs(); });
        encoder = std::thread([this] { encode_jobs(); });
    }

    // Waits for the pictures handed over so far.
    void stop_worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (converter.joinable()) converter.join();
        if (encoder.joinable()) encoder.join();
    }

    ~state() {
        {
            std::lock_guard lock(mutex);
            stop_on_error("abandoned");  // nothing more is encoded
        }
        stop_worker();
        stop_on_error("abandoned");  // what a stage handed on while it stopped
        for (AVFrame* p : spare_yuv) av_frame_free(&p);
        for (AVFrame* p : spare_pictures) av_frame_free(&p);
        av_frame_free(&filling);
        for (AVPacket* p : ready_packets) av_packet_free(&p);
        // An unfinished video gets no trailer: the output is abandoned anyway.
        sws_freeContext(to_yuv);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool fail(const std::string& what, int code, std::string& error) const {
        if (write_failed) {
            error = file->write_failure();
        } else {
            error = "video \"" + file->name() + "\": " + what + (code ? ": " + av_error_text(code) : std::string());
        }
        return false;
    }

    // On the encoding thread: what the encoder has ready, kept for the caller's thread to write.
    bool collect_packets(std::string& error) {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return fail("encoding failed", got, error);
            const auto duration = duration_of_pts.find(packet->pts);
            if (duration != duration_of_pts.end()) {
                packet->duration = duration->second;
                duration_of_pts.erase(duration);
            }
            AVPacket* kept = av_packet_alloc();
            if (!kept) return fail("out of memory", 0, error);
            av_packet_move_ref(kept, packet);
            std::lock_guard lock(mutex);
            ready_packets.push_back(kept);
        }
    }

    // On the caller's thread, so a write that blocks on a FIFO is interrupted by a stop signal as any other.
    bool write_ready_packets(std::string& error) {
        for (;;) {
            AVPacket* next = nullptr;
            {
                std::lock_guard lock(mutex);
                if (ready_packets.empty()) return true;
                next = ready_packets.front();
                ready_packets.pop_front();
            }
            av_packet_rescale_ts(next, codec->time_base, stream->time_base);
            next->stream_index = stream->index;
            const int wrote = av_interleaved_write_frame(format, next);
            av_packet_free(&next);
            if (wrote < 0) return fail("writing failed", wrote, error);
        }
    }

    bool encode(AVFrame* picture, std::int64_t pts, std::int64_t duration, std::string& error) {
        picture->pts = pts;
        duration_of_pts[pts] = duration;
        const int sent = avcodec_send_frame(codec, picture);
        if (sent < 0) return fail("encoding failed", sent, error);
        return collect_packets(error);
    }

    // Under the lock: a picture to fill, a spare one or a new one all black.
    AVFrame* take_frame(std::vector<AVFrame*>& spares, AVPixelFormat pixels) {
        AVFrame* p = nullptr;
        if (!spares.empty()) {
            p = spares.back();
            spares.pop_back();
            // Should the encoder still hold it, this copies it.
            if (av_frame_make_writable(p) < 0) av_frame_free(&p);
            return p;
        }
        p = av_frame_alloc();
        if (!p) return nullptr;
        p->format = pixels;
        p->width = settings.width;
        p->height = settings.height;
        if (av_frame_get_buffer(p, 0) < 0) {
            av_frame_free(&p);
            return nullptr;
        }
        if (pixels == our_pixels) std::memset(p->data[0], 0, static_cast<std::size_t>(p->linesize[0]) * settings.height);
        return p;
    }
};

namespace {

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_to_output(void* opaque, const std::uint8_t* data, int size) {
#else
int write_to_output(void* opaque, std::uint8_t* data, int size) {
#endif
    auto* s = static_cast<ffmpeg_video_writer::state*>(opaque);
    if (!s->file->write(data, static_cast<std::size_t>(size))) {
        s->write_failed = true;
        return AVERROR(EIO);
    }
    return size;
}

// Only for regular files: MP4 and Matroska go back to fill in sizes and indexes.
std::int64_t seek_output(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<ffmpeg_video_writer::state*>(opaque);
    const std::int64_t done = (whence & AVSEEK_SIZE) ? s->file->size() : s->file->seek(offset, whence & ~AVSEEK_FORCE);
    return done < 0 ? AVERROR(static_cast<int>(-done)) : done;
}

}  // namespace

ffmpeg_video_writer::ffmpeg_video_writer(std::unique_ptr<state> s) : state_(std::move(s)) {}
ffmpeg_video_writer::~ffmpeg_video_writer() = default;


std::unique_ptr<ffmpeg_video_writer> ffmpeg_video_writer::open(byte_sink& file, const video_settings& settings, std::string& error) {
    // Our own one-line errors say what went wrong; the libraries' chatter would only bury them.
    av_log_set_level(AV_LOG_QUIET);
    auto s = std::make_unique<state>();
    s->file = &file;
    s->settings = settings;
    const video_format format = settings.format;
    const std::string encoder_name = settings.encoder.empty() ? std::string(video_encoder_name(format)) : settings.encoder;
    const std::string format_name(video_format_name(format));
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2) {
        error = "video: the size must be even, not " + std::to_string(settings.width) + "x" +
                std::to_string(settings.height);
        return nullptr;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name.c_str());
    if (!encoder) {
        error = "video: this FFmpeg build has no " + encoder_name + " encoder, which ." + format_name + " needs";
        return nullptr;
    }
    const bool constant_rate = settings.constant_rate_hz > 0;
    if (constant_rate) s->rate = av_d2q(settings.constant_rate_hz, 1'000'000);

    if (avformat_alloc_output_context2(&s->format, nullptr, muxer_of(format), nullptr) < 0 || !s->format) {
        error = "video: this FFmpeg build has no " + std::string(muxer_of(format)) + " muxer";
        return nullptr;
    }
    s->format->flags |= AVFMT_FLAG_BITEXACT;
    const bool seekable = file.can_seek();
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
    s->io = avio_alloc_context(buffer, io_buffer_bytes, 1, s.get(), nullptr, write_to_output,
                               seekable ? seek_output : nullptr);
    if (!s->io) {
        av_free(buffer);
        error = "video: out of memory";
        return nullptr;
    }
    s->io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    s->codec = avcodec_alloc_context3(encoder);
    s->packet = av_packet_alloc();
    if (!s->codec || !s->packet) {
        error = "video: out of memory";
        return nullptr;
    }
    AVCodecContext* codec = s->codec;
    const bool rgb = format == video_format::mkv;
    codec->width = settings.width;
    codec->height = settings.height;
    codec->sample_aspect_ratio =
        settings.native ? AVRational{native_sample_aspect_num, native_sample_aspect_den} : AVRational{1, 1};
    codec->pix_fmt = rgb ? our_pixels : AV_PIX_FMT_YUV420P;
    codec->time_base = constant_rate ? av_inv_q(s->rate) : AVRational{1, 1000};
    if (constant_rate) {
        codec->framerate = s->rate;
        codec->gop_size = static_cast<int>(settings.constant_rate_hz * 2);  // a key frame every 2 s
    }
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (rgb) {
        codec->colorspace = AVCOL_SPC_RGB;
        codec->color_range = AVCOL_RANGE_JPEG;
    } else {
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    codec->thread_count = encoder_threads;
    set_encoder_options(format, codec);
    const int opened = avcodec_open2(codec, encoder, nullptr);
    if (opened < 0) {
        error = "video: the " + encoder_name + " encoder would not start: " + av_error_text(opened);
        return nullptr;
    }

    if (!rgb) {
        // Whole-range RGB to limited-range BT.709, as HD players expect; in slices on several threads.
        s->to_yuv = sws_alloc_context();
        const bool configured =
            s->to_yuv && av_opt_set_int(s->to_yuv, "srcw", settings.width, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "srch", settings.height, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "src_format", our_pixels, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "dstw", settings.width, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "dsth", settings.height, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, 0) >= 0 &&
            av_opt_set_int(s->to_yuv, "threads", encoder_threads, 0) >= 0 &&
            sws_init_context(s->to_yuv, nullptr, nullptr) >= 0;
        if (!configured) {
            error = "video: cannot convert to yuv420p at this size";
            return nullptr;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(s->to_yuv, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }

    s->stream = avformat_new_stream(s->format, nullptr);
    if (!s->stream || avcodec_parameters_from_context(s->stream->codecpar, codec) < 0) {
        error = "video: out of memory";
        return nullptr;
    }
    s->stream->time_base = codec->time_base;
    s->stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    if (constant_rate) s->stream->avg_frame_rate = s->rate;

    AVDictionary* muxer_options = nullptr;
    // Without seeking back there is no index to fill in: fragments carry their own.
    if (format == video_format::mp4 && !seekable)
        av_dict_set(&muxer_options, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
    const int header = avformat_write_header(s->format, &muxer_options);
    av_dict_free(&muxer_options);
    if (header < 0) {
        s->fail("cannot write the header", header, error);
        return nullptr;
    }
    return std::unique_ptr<ffmpeg_video_writer>(new ffmpeg_video_writer(std::move(s)));
}

std::optional<ffmpeg_video_writer::frame_span> ffmpeg_video_writer::frames_for(std::int64_t from_ns, std::int64_t to_ns) const {
    const state& s = *state_;
    if (s.rate.num > 0) {
        // Frame k is on screen at k/rate: every such time before to_ns not planned yet shows this picture.
        const auto first_after = [&](std::int64_t t_ns) {
            const __int128 scaled = static_cast<__int128>(t_ns) * s.rate.num;
            const __int128 per_frame = static_cast<__int128>(s.rate.den) * 1'000'000'000;
            return static_cast<std::int64_t>((scaled + per_frame - 1) / per_frame);
        };
        const std::int64_t end = first_after(to_ns);
        if (end <= s.planned_pts) return std::nullopt;
        return frame_span{s.planned_pts, end - s.planned_pts, 1};
    }
    const std::int64_t from_pts =
        std::max(s.planned_pts, av_rescale_q_rnd(from_ns, nanoseconds, s.codec->time_base, AV_ROUND_NEAR_INF));
    const std::int64_t to_pts = av_rescale_q_rnd(to_ns, nanoseconds, s.codec->time_base, AV_ROUND_NEAR_INF);
    // Shorter than the clock's tick: the next picture takes its place.
    if (to_pts <= from_pts) return std::nullopt;
    return frame_span{from_pts, 1, to_pts - from_pts};
}

bool ffmpeg_video_writer::shows_anything(std::int64_t from_ns, std::int64_t to_ns) const {
    return frames_for(from_ns, to_ns).has_value();
}

std::optional<ffmpeg_video_writer::picture_buffer> ffmpeg_video_writer::next_picture(std::string& error) {
    state& s = *state_;
    if (!s.filling) {
        std::unique_lock lock(s.mutex);
        // Two pictures ahead of the encoder at most: enough to keep both threads busy.
        s.changed.wait(lock, [&] {
            return s.jobs.size() + (s.to_yuv ? s.converting : s.encoding) < 2 || !s.worker_error.empty();
        });
        if (!s.worker_error.empty()) {
            error = s.worker_error;
            return std::nullopt;
        }
        s.filling = s.take_frame(s.spare_pictures, our_pixels);
        if (!s.filling) {
            error = "video: out of memory";
            return std::nullopt;
        }
    }
    return picture_buffer{reinterpret_cast<std::uint32_t*>(s.filling->data[0]), s.filling->linesize[0] / 4};
}

bool ffmpeg_video_writer::show_next(std::int64_t from_ns, std::int64_t to_ns, std::string& error) {
    state& s = *state_;
    const auto span = frames_for(from_ns, to_ns);
    if (!span || !s.filling) return true;
    s.planned_pts = span->first_pts + (span->count - 1) + span->duration;
    std::unique_lock lock(s.mutex);
    s.jobs.push_back({s.filling, *span});
    s.filling = nullptr;
    if (!s.encoder.joinable()) s.start_workers();
    s.changed.notify_all();
    lock.unlock();
    return s.write_ready_packets(error);
}

bool ffmpeg_video_writer::finish(std::string& error) {
    state& s = *state_;
    s.stop_worker();
    if (!s.worker_error.empty()) {
        error = s.worker_error;
        return false;
    }
    const int sent = avcodec_send_frame(s.codec, nullptr);
    if (sent < 0) return s.fail("encoding failed", sent, error);
    if (!s.collect_packets(error) || !s.write_ready_packets(error)) return false;
    const int trailer = av_write_trailer(s.format);
    if (trailer < 0) return s.fail("cannot finish the file", trailer, error);
    avio_flush(s.io);
    if (s.write_failed || s.io->error < 0) return s.fail("writing failed", s.io->error, error);
    return true;
}

}  // namespace loader::encoders

// What loader-capture looks up when it loads this module.
extern "C" __attribute__((visibility("default"))) loader::encoders::video_writer* loader_open_video_writer(
    loader::encoders::byte_sink& file, const loader::encoders::video_settings& settings, std::string& error) {
    static_assert(std::is_same_v<decltype(loader_open_video_writer), loader::encoders::open_video_writer_function>);
    return loader::encoders::ffmpeg_video_writer::open(file, settings, error).release();
}
