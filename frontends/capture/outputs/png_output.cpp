// --png: the last frame as one PNG, written when the run ends.
#include "capture_output.hpp"
#include "png_encoder.hpp"

namespace loader::capture {

namespace {

class png_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string&) override {
        last_ = frame.eight_bit();  // into the last picture's memory
        return true;
    }

private:
    bool end(bool, std::string& error) override { return write_indexed_png(file(), last_, error); }

    picture last_;
};

}  // namespace

std::unique_ptr<capture_output> make_png_output() { return std::make_unique<png_output>(); }

}  // namespace loader::capture
