// --hash-log: one line a frame (frame_records.hpp).
#include "capture_output.hpp"
#include "frame_records.hpp"

namespace loader::capture {

namespace {

class hash_log_output final : public file_output {
public:
    bool frame(frame_pictures& frame, std::string& error) override {
        const frame_view& f = frame.frame();
        const std::string line = hasher_.line(f.number, f.time_ns, f.screen);
        if (file().write(line.data(), line.size())) return true;
        error = file().write_failure();
        return false;
    }

private:
    hash_log_hasher hasher_;
};

}  // namespace

std::unique_ptr<capture_output> make_hash_log_output() { return std::make_unique<hash_log_output>(); }

}  // namespace loader::capture
