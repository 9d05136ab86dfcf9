#pragma once
// The expected frames of a golden run, compact enough to commit.
//
// File: the 8 bytes "LCGOLD01", then one zlib stream of the run's raw records
// (frame_records.hpp) in order, each record's payload XORed with the payload
// of the record before it of the same mode (the first of each mode as it is).
// Frames change little from one to the next, so the stream is mostly zeros.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace loader::capture {

inline constexpr char golden_frames_magic[8] = {'L', 'C', 'G', 'O', 'L', 'D', '0', '1'};

class golden_frames_encoder {
public:
    golden_frames_encoder();
    ~golden_frames_encoder();
    void add_record(const std::vector<std::uint8_t>& raw_record);
    // The whole file.
    std::vector<std::uint8_t> finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};

class golden_frames_decoder {
public:
    golden_frames_decoder();
    ~golden_frames_decoder();
    bool open(const std::vector<std::uint8_t>& file, std::string& error);
    // The next raw record; false at the end or on damage (error says which).
    bool next_record(std::vector<std::uint8_t>& record, std::string& error);

private:
    struct state;
    std::unique_ptr<state> state_;
};

// A golden case: a name for its files and the loader-capture arguments it runs.
struct golden_case {
    const char* name;
    std::vector<std::string> arguments;
};

// EFHC on seed 1 ended by space at 8 s; EFHC2 on seed 7 ended by space at 6 s;
// EFHC with Shift at 3.7 s inside the first pause between script lines (it
// starts at 3.46 s and ends the pause early), Ctrl-Break at 4.0 s during the
// wipe that follows (no keystroke, the program runs on), space at 6 s.
const std::vector<golden_case>& golden_cases();

std::string golden_hash_log_name(const golden_case& c);  // NAME.hashlog
std::string golden_frames_name(const golden_case& c);    // NAME.frames

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace loader::capture
