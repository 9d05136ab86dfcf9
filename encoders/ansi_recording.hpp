#pragma once
// An ANSImation: the run as a CP437 ANSI file that plays as it is sent at a
// line speed. Played at bps bits a second (10 bits a byte), its bytes reach
// the screen at the frames' virtual times: each frame's changes start at its
// time, idle time is filled with cursor-home sequences, and a frame the line
// cannot carry in time is left out (the next one sent carries its changes):
// one that finds the line busy is left out whole, and of one whose bytes
// would arrive over a quarter second late only the rows that fit are sent,
// the rest coming with the next frames, as a slow line draws a screen.
// SyncTERM is told the speed at the start and set back at the end; 0x1A and a
// SAUCE record close the file.
#include <cstdint>
#include <optional>
#include <string>

#include "ansi_bytes.hpp"
#include "byte_sink.hpp"
#include "display.hpp"

namespace loader::encoders {

struct ansi_recording_settings {
    cells::ansi_options screen;
    int bps = 38400;              // 0: every change as it comes, no filling
    std::int64_t end_ns = 0;      // where the capture stops if the program has not ended
    std::string title, group;     // SAUCE: 35 and 20 characters at most
    std::string date_ccyymmdd;    // SAUCE: the build's date, "20270103"
};

// SyncTERM's speeds for CSI 0 ; Ps * r (SyncTERM's cterm.txt): Ps 1..11 for 300 .. 115200 bps,
// 0 for unlimited. The nearest to bps (by ratio), 0 for 0.
int syncterm_speed_number(int bps);

// The 128-byte SAUCE record (SAUCE 00, public): an ANSiMation of 80 x rows in "IBM VGA".
std::string sauce_record(const ansi_recording_settings& settings, std::uint32_t file_size);

class ansi_recording {
public:
    ansi_recording(byte_sink& file, ansi_recording_settings settings);

    bool add_frame(const display& screen, std::int64_t time_ns, std::string& error);
    // The last screen if it was left out, the filling up to the run's end, the way out, 0x1A and SAUCE.
    bool finish(bool program_ended, std::string& error);

    std::int64_t frames_sent() const { return frames_sent_; }
    std::int64_t frames_part_sent() const { return frames_part_sent_; }  // some rows, the rest later
    std::int64_t frames_left_out() const { return frames_left_out_; }

private:
    bool write(const std::string& bytes, std::string& error);
    // The byte count the line has carried by time_ns.
    std::uint64_t bytes_by(std::int64_t time_ns) const;
    void fill_to(std::string& out, std::uint64_t bytes);

    // How long after its time a frame's last byte may arrive.
    static constexpr std::int64_t longest_lag_ns = 250'000'000;

    byte_sink& file_;
    ansi_recording_settings settings_;
    cells::ansi_screen screen_;
    cells::ansi_grid wanted_;
    bool started_ = false, waiting_ = false;  // waiting: changes not sent yet
    std::uint64_t written_ = 0;
    std::int64_t last_time_ns_ = 0;
    int next_row_ = 0;  // where the rows a frame could not send start
    std::int64_t frames_sent_ = 0, frames_part_sent_ = 0, frames_left_out_ = 0;
};

}  // namespace loader::encoders
