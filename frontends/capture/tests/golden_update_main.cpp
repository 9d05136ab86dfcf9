// capture_golden_update DIR: writes the golden hash logs and expected frames
// of every golden case into DIR (tests/golden). Run it through
// tools/update_golden.sh after an intentional change to what the loaders show.
#include <iostream>
#include <string>

#include "capture_run.hpp"
#include "frame_records.hpp"
#include "golden_frames.hpp"
#include "output_file.hpp"

namespace {

using namespace loader;
using namespace loader::capture;

bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::string error;
    auto file = output_file::create(path, error);
    if (!file || !file->write(data, size) || !file->commit(error)) {
        std::cerr << "capture_golden_update: " << (error.empty() ? "cannot write " + path : error) << "\n";
        return false;
    }
    return true;
}

bool update_case(const golden_case& c, const std::string& directory) {
    const parsed_arguments parsed = parse_capture_arguments(c.arguments);
    if (!parsed.options) {
        std::cerr << "capture_golden_update: " << c.name << ": " << parsed.error << "\n";
        return false;
    }
    std::string hash_log;
    golden_frames_encoder encoder;
    std::vector<std::uint8_t> record;
    std::int64_t frames = 0;
    run_frames(*parsed.options, [&](const frame_view& frame) {
        hash_log += hash_log_line(frame.number, frame.time_ns, frame.screen);
        record.clear();
        append_raw_record(record, frame.screen, frame.time_ns);
        encoder.add_record(record);
        frames++;
        return frame_answer::go_on;
    });
    const std::vector<std::uint8_t> frames_file = encoder.finish();
    const std::string base = directory + "/";
    if (!write_file(base + golden_hash_log_name(c), hash_log.data(), hash_log.size()) ||
        !write_file(base + golden_frames_name(c), frames_file.data(), frames_file.size()))
        return false;
    std::cout << c.name << ": " << frames << " frames, " << frames_file.size() << " bytes of expected frames\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: capture_golden_update DIR\n";
        return 2;
    }
    for (const golden_case& c : golden_cases())
        if (!update_case(c, argv[1])) return 1;
    return 0;
}
