// --png-dir: every frame as a PNG in a folder of its own.
#include "capture_output.hpp"
#include "output_targets.hpp"
#include "png_frame_directory.hpp"

namespace loader::capture {

namespace {

class png_dir_output final : public capture_output {
public:
    bool open(const output_target& target, const capture_options&, std::string& error) override {
        return frames_.open(target.path, target.write_path, target.exists, error);
    }
    bool frame(frame_pictures& frame, std::string& error) override {
        return frames_.write_frame(frame.frame().number, frame.eight_bit(), error);
    }
    bool finish(bool, std::string&) override { return true; }  // each frame is complete as it is written
    bool put_in_place(std::string& error) override { return frames_.commit(error); }
    void abandon() override { frames_.abandon(); }
    std::uint64_t bytes_written() const override { return frames_.bytes_written(); }
    bool writes_to_terminal() const override { return false; }

private:
    png_frame_directory frames_;
};

}  // namespace

std::unique_ptr<capture_output> make_png_dir_output() { return std::make_unique<png_dir_output>(); }

}  // namespace loader::capture
