#include "run_door.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "caller_input.hpp"
#include "caller_link.hpp"
#include "door_screen.hpp"
#include "drop_file.hpp"
#include "line_pacer.hpp"
#include "live_run.hpp"
#include "option_table.hpp"
#include "stop_signals.hpp"
#include "text_screen_hold.hpp"
#include "time_of_day.hpp"

namespace loader::door {

namespace {

// Input is looked at this often; frames go out as the line allows (line_pacer).
constexpr double poll_rate_hz = 60;
// What is left for the caller's screen at the end gets this long to go out.
constexpr int last_bytes_wait_ms = 2000;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_for_ms(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct door_session {
    caller_link link;
    caller_input input;
    line_pacer pacer;
    door_screen screen;
    std::int64_t last_byte_ns = 0;
    std::int64_t time_up_ns = 0;
    bool time_up = false;
};

// The keys the caller sent since the last look; false when the caller is gone or the time is up.
bool poll_caller(door_session& s, std::vector<key>& keys) {
    flush_pending(s.link);
    const std::string bytes = read_from_caller(s.link);
    const std::int64_t now = now_ns();
    if (!bytes.empty()) {
        s.input.feed(bytes, keys);
        s.last_byte_ns = now;
    } else if (s.input.holding_escape() && now - s.last_byte_ns >= lone_escape_wait_ms * 1'000'000) {
        s.input.end_wait(keys);
    }
    if (now >= s.time_up_ns) s.time_up = true;
    return !s.link.hung_up && !s.time_up;
}

void present_to_caller(door_session& s, const display& screen, bool last) {
    if (s.link.hung_up) return;
    if (!flush_pending(s.link)) return;  // the line is still carrying the last frame
    if (!last && !frame_may_go(s.pacer, now_ns())) return;
    // On a slow line a frame goes out in parts: the rows the line carries in a fifth of a second,
    // the rest from the newer frames after, so the picture keeps up with real time everywhere.
    const std::int64_t per_fifth_second = std::max<std::int64_t>(s.pacer.bytes_per_second / 5, 1);
    const std::size_t budget_bytes =
        last || s.pacer.bytes_per_second <= 0 ? 0 : static_cast<std::size_t>(per_fifth_second);
    const std::string bytes = changed_cells(s.screen, screen, budget_bytes);
    if (bytes.empty()) return;
    send_to_caller(s.link, bytes);
    note_frame_sent(s.pacer, now_ns(), bytes.size());
}

// C's stdio, not <fstream>: iostreams would make each static Windows program about 2 MB larger.
std::optional<std::string> read_whole_file(const std::string& path, std::string& error) {
    errno = 0;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = "cannot read the drop file " + options::quoted(path) + ": " + std::strerror(errno ? errno : ENOENT);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        text.append(chunk, got);
        if (text.size() > longest_drop_file_bytes) break;
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
        error = "cannot read the drop file " + options::quoted(path);
        return std::nullopt;
    }
    return text;
}

int rows_of(const door_settings& settings, const caller_link& link) {
    if (settings.rows) return *settings.rows;
    if (const std::optional<int> rows = caller_rows(link)) return std::clamp<int>(*rows, fewest_rows, most_rows);
    return default_rows;
}

// The caller's link and the door's limits from the drop file; an error line when it is bad.
std::string open_link(const door_settings& settings, door_session& s, std::int64_t& line_bps,
                      std::int64_t& minutes_left) {
    line_bps = 0;
    minutes_left = most_minutes_left;
    if (!settings.drop_file_path) return open_caller_link(s.link, std::nullopt);
    std::string error;
    const std::optional<std::string> text = read_whole_file(*settings.drop_file_path, error);
    if (!text) return error;
    const drop_file_read read = read_door32_sys(*text);
    if (!read.read) return read.error;
    const drop_file& drop = *read.read;
    const std::string link_error = open_caller_link(
        s.link, drop.comm == comm_type::socket ? std::optional<std::int64_t>(drop.socket_handle) : std::nullopt);
    if (!link_error.empty()) return link_error;
    line_bps = drop.line_bps;
    minutes_left = drop.minutes_left;
    return {};
}

}  // namespace

int run_door(const loader_program& program, const door_settings& settings) {
    const char* title = program.name.data();
    door_session s;
    std::int64_t line_bps = 0, minutes_left = 0;
    const std::string error = open_link(settings, s, line_bps, minutes_left);
    if (!error.empty()) {
        close_caller_link(s.link);
        if (settings.report_error)
            settings.report_error(title, error);
        else
            std::fprintf(stderr, "%s: %s\n", title, error.c_str());
        return exit_bad_drop_file;
    }
    live::install_stop_signal_handlers();

    s.pacer = make_line_pacer(settings.line_bps ? *settings.line_bps : line_bps);
    s.time_up_ns = now_ns() + minutes_left * 60 * 1'000'000'000;
    s.screen = make_door_screen(rows_of(settings, s.link));
    enter_raw_input(s.link);
    struct put_back_input {
        caller_link& link;
        ~put_back_input() { close_caller_link(link); }
    } put_back{s.link};
    send_to_caller(s.link, screen_start(s.screen));

    std::vector<key> keys;
    live::live_front_end front_end;
    front_end.counts_per_second = 1'000'000'000;
    front_end.read_counter = [] { return static_cast<std::uint64_t>(now_ns()); };
    front_end.sleep_ms = sleep_for_ms;
    front_end.poll_input = [&s, &keys](key_input& input) {
        keys.clear();
        const bool still_there = poll_caller(s, keys);
        for (const key& k : keys) input.press(k);
        return still_there;
    };
    front_end.present = [&s](const display& screen) { present_to_caller(s, screen, false); };

    live::live_settings live_settings;
    live_settings.program = &program;
    live_settings.frame_rate_hz = poll_rate_hz;
    live_settings.start_time_of_day_cs = settings.seed_cs ? *settings.seed_cs : live::local_time_of_day_cs();
    live::live_outcome outcome = live::run_live(live_settings, front_end);

    int status = 0;
    if (outcome.how == live::live_end::ended) {
        // The credit always reaches the caller, however many frames the line left out, and
        // stays until a key, a hang-up, the time or 10 s.
        present_to_caller(s, *outcome.final_screen, true);
        drain(s.link, last_bytes_wait_ms);
        present_to_caller(s, *outcome.final_screen, true);
        live::text_screen_host host;
        host.counts_per_second = 1'000'000'000;
        host.read_counter = [] { return static_cast<std::uint64_t>(now_ns()); };
        host.sleep_ms = sleep_for_ms;
        host.poll = [&s, &keys] {
            keys.clear();
            if (!poll_caller(s, keys)) return live::hold_input::closed;
            for (const key& k : keys)
                if (makes_keystroke(k)) return live::hold_input::dismissed;
            return live::hold_input::nothing;
        };
        host.show = [&s] { flush_pending(s.link); };
        const live::hold_end held = live::hold_text_screen(host);
        status = outcome.exit_status;
        if (held == live::hold_end::signalled) status = 128 + live::stop_signal_number;
    } else if (outcome.how == live::live_end::signalled) {
        status = 128 + outcome.signal_number;
    }
    const bool gone = s.link.hung_up || signal_is_hang_up(live::stop_signal_number);
    if (gone) {
        // Only the end of input may have gone: the way out is tried once, without waiting.
        s.link.hung_up = false;
        s.link.pending.clear();
        s.link.pending_from = 0;
    }
    send_to_caller(s.link, screen_end(s.screen));
    drain(s.link, gone ? 0 : last_bytes_wait_ms);
    if (gone) return signal_is_hang_up(live::stop_signal_number) ? status : exit_hung_up;
    return status;
}

}  // namespace loader::door
