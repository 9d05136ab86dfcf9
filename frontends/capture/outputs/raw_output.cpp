// --raw: every frame as a raw record (frame_records.hpp).
#include <vector>

#include "capture_output.hpp"
#include "frame_records.hpp"

namespace loader::capture {

namespace {

class raw_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string& error) override {
        record_.clear();
        append_raw_record(record_, frame.frame().screen, frame.frame().time_ns);
        if (file().write(record_.data(), record_.size())) return true;
        error = file().write_failure();
        return false;
    }

private:
    std::vector<std::uint8_t> record_;
};

}  // namespace

std::unique_ptr<capture_output> make_raw_output() { return std::make_unique<raw_output>(); }

}  // namespace loader::capture
