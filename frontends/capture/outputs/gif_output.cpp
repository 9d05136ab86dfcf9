// --gif: the animated GIF.
#include <optional>

#include "capture_output.hpp"
#include "gif_writer.hpp"

namespace loader::capture {

namespace {

class gif_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string& error) override {
        return gif_->add_frame(frame.eight_bit(), frame.frame().time_ns, error);
    }

private:
    bool start(output_file& file, const capture_options& options, std::string&) override {
        gif_.emplace(file, options.scale, options.until_ns);
        return true;
    }
    bool end(bool program_ended, std::string& error) override { return gif_->finish(program_ended, error); }
    void stop() override { gif_.reset(); }

    std::optional<gif_writer> gif_;
};

}  // namespace

std::unique_ptr<capture_output> make_gif_output() { return std::make_unique<gif_output>(); }

}  // namespace loader::capture
