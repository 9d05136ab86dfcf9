#include "ansi_recording.hpp"

#include <array>
#include <cmath>

#include "wide_product.hpp"

namespace loader::encoders {

namespace {

constexpr std::uint64_t ns_per_second = 1'000'000'000;
constexpr std::uint64_t bits_per_byte = 10;  // a start bit, eight data bits, a stop bit

// SyncTERM's emulated speeds, Ps 1 onwards (cterm.txt, "CSI Ps1 ; Ps2 * r").
constexpr std::array<int, 11> syncterm_speeds = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 76800, 115200};

std::string speed_sequence(int number) { return "\x1b[0;" + std::to_string(number) + "*r"; }

void put_text(std::string& out, const std::string& text, std::size_t width, char pad) {
    std::string field = text.substr(0, width);
    field.resize(width, pad);
    out += field;
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

int syncterm_speed_number(int bps) {
    if (bps <= 0) return 0;
    int best = 0;
    for (int i = 1; i < static_cast<int>(syncterm_speeds.size()); ++i)
        if (std::fabs(std::log(static_cast<double>(bps) / syncterm_speeds[i])) <
            std::fabs(std::log(static_cast<double>(bps) / syncterm_speeds[best])))
            best = i;
    return best + 1;
}

std::string sauce_record(const ansi_recording_settings& settings, std::uint32_t file_size) {
    std::string r = "SAUCE00";
    put_text(r, settings.title, 35, ' ');
    put_text(r, "", 20, ' ');  // author
    put_text(r, settings.group, 20, ' ');
    put_text(r, settings.date_ccyymmdd, 8, ' ');
    put_le(r, file_size, 4);
    r += static_cast<char>(1);  // DataType: character
    r += static_cast<char>(2);  // FileType: ANSiMation
    put_le(r, cells::ansi_columns, 2);
    put_le(r, static_cast<std::uint32_t>(settings.screen.rows), 2);
    put_le(r, 0, 2);
    put_le(r, 0, 2);
    r += static_cast<char>(0);  // no comments
    // TFlags: iCE colour (no blink) in bit 0; 8-pixel letters (01 in bits 1-2); the legacy aspect (01 in bits 3-4).
    r += static_cast<char>((settings.screen.ice_colours ? 1 : 0) | 1 << 1 | 1 << 3);
    put_text(r, "IBM VGA", 22, '\0');
    return r;
}

ansi_recording::ansi_recording(byte_sink& file, ansi_recording_settings settings)
    : file_(file), settings_(std::move(settings)), wanted_(cells::blank_ansi_grid(settings_.screen.rows)) {}

bool ansi_recording::write(const std::string& bytes, std::string& error) {
    if (bytes.empty()) return true;
    if (!file_.write(bytes.data(), bytes.size())) {
        error = file_.write_failure();
        return false;
    }
    written_ += bytes.size();
    return true;
}

std::uint64_t ansi_recording::bytes_by(std::int64_t time_ns) const {
    if (time_ns <= 0) return 0;
    return mul_div(static_cast<std::uint64_t>(time_ns), static_cast<std::uint64_t>(settings_.bps),
                   ns_per_second * bits_per_byte);
}

void ansi_recording::fill_to(std::string& out, std::uint64_t bytes) {
    const std::uint64_t have = written_ + out.size();
    if (settings_.bps <= 0 || bytes < have + 3) return;
    // Cursor home, which a frame's changes never rely on: 3 bytes, or 4 and 5 to come out exact.
    std::uint64_t n = bytes - have;
    const std::uint64_t rest = n % 3;
    for (n -= rest; n > 3; n -= 3) out += "\x1b[H";
    out += rest == 0 ? "\x1b[H" : rest == 1 ? "\x1b[1H" : "\x1b[01H";
    screen_.cursor_row = 0;
    screen_.cursor_column = 0;
}

bool ansi_recording::add_frame(const display& screen, std::int64_t time_ns, std::string& error) {
    std::string out;
    if (!started_) {
        out += speed_sequence(syncterm_speed_number(settings_.bps));
        screen_ = cells::start_ansi_screen(out, settings_.screen);
        started_ = true;
    }
    last_time_ns_ = time_ns;
    cells::draw_ansi_cells(screen, settings_.screen, wanted_);
    if (settings_.bps <= 0) {
        cells::append_ansi_changes(out, screen_, wanted_);
        ++frames_sent_;
        return write(out, error);
    }
    if (written_ + out.size() > bytes_by(time_ns) + 3 && frames_sent_ + frames_part_sent_ > 0) {
        // The line is still carrying an earlier frame: this one is left out.
        ++frames_left_out_;
        waiting_ = true;
        return write(out, error);
    }
    fill_to(out, bytes_by(time_ns));
    // What the line carries by a little after the frame's time; the rows it cannot, the next frames send.
    const std::uint64_t by_then = bytes_by(time_ns + longest_lag_ns);
    const std::uint64_t have = written_ + out.size();
    const std::size_t budget = by_then > have ? static_cast<std::size_t>(by_then - have) : 0;
    next_row_ = cells::append_ansi_changes_within(out, screen_, wanted_, budget, next_row_);
    waiting_ = next_row_ >= 0;
    ++(waiting_ ? frames_part_sent_ : frames_sent_);
    // After a whole frame the next starts where the cursor is, which needs no CUP.
    if (!waiting_) next_row_ = std::max(screen_.cursor_row, 0);
    return write(out, error);
}

bool ansi_recording::finish(bool program_ended, std::string& error) {
    std::string out;
    if (!started_) {
        out += speed_sequence(syncterm_speed_number(settings_.bps));
        screen_ = cells::start_ansi_screen(out, settings_.screen);
        started_ = true;
    }
    // The last screen always shows, late if the line was busy.
    if (waiting_) {
        cells::append_ansi_changes(out, screen_, wanted_);
        waiting_ = false;
    }
    fill_to(out, bytes_by(program_ended ? last_time_ns_ : std::max(settings_.end_ns, last_time_ns_)));
    cells::append_ansi_end(out, screen_);
    out += speed_sequence(0);
    // A viewer that does not know the speed sequence shows it as text where the cursor is: the cells
    // under it are drawn again, which changes nothing where it is understood.
    const int row = cells::ansi_end_row(screen_);
    const cells::ansi_grid shown = screen_.shown;
    for (int column = 0; column < 8; ++column)
        screen_.shown.cells[static_cast<std::size_t>(row) * cells::ansi_columns + column].character = 0;
    cells::append_ansi_changes(out, screen_, shown);
    out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m";
    const std::uint64_t size = written_ + out.size();
    out += '\x1a';
    out += sauce_record(settings_, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu)));
    return write(out, error);
}

}  // namespace loader::encoders
