// --video: the capture as a video file.
#include <optional>

#include "capture_output.hpp"
#include "video_recording.hpp"

namespace loader::capture {

namespace {

class video_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string& error) override {
        return video_->frame(frame.eight_bit(), frame.frame().time_ns, error);
    }

private:
    bool start(output_file& file, const capture_options& options, std::string& error) override {
        video_settings settings;
        settings.format = options.video;
        settings.width = options.video_width;
        settings.height = options.video_height;
        settings.native = options.video_native;
        settings.crt = options.video_crt;
        settings.constant_rate_hz = video_constant_rate_hz(options);
        auto writer = open_video_writer(file, settings, error);
        if (!writer) return false;
        video_.emplace(std::move(writer), settings, options.until_ns);
        return true;
    }
    bool end(bool program_ended, std::string& error) override { return video_->finish(program_ended, error); }
    void stop() override { video_.reset(); }

    std::optional<video_recording> video_;
};

}  // namespace

std::unique_ptr<capture_output> make_video_output() { return std::make_unique<video_output>(); }

}  // namespace loader::capture
