#include "live_run.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frame_pacer.hpp"
#include "stop_signals.hpp"
#include "text_output.hpp"

namespace loader::live {

namespace {

struct live_session {
    live_front_end& front_end;
    frame_pacer pacer;
    bool closed = false;
};

bool stop_wanted(const live_session& s) { return s.closed || stop_signal_number != 0; }

// Sleeps until about 1 ms before the frame is due, takes the user's input,
// then shows the frame unless it is already a whole period late.
frame_answer show_frame(live_session& s, const frame_view& frame, key_input& input) {
    live_front_end& f = s.front_end;
    const std::uint64_t deadline_counts = frame_deadline_counts(s.pacer, frame.time_ns, f.read_counter());
    while (!stop_wanted(s)) {
        const std::uint32_t sleep_ms = sleep_ms_before(s.pacer, deadline_counts, f.read_counter());
        if (sleep_ms == 0) break;
        f.sleep_ms(sleep_ms);
    }
    if (!f.poll_input(input)) s.closed = true;
    if (stop_wanted(s)) return frame_answer::stop;
    if (!too_late_to_show(s.pacer, deadline_counts, f.read_counter())) f.present(frame.screen);
    return frame_answer::go_on;
}

bool write_all(const std::string& text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace

live_outcome run_live(const live_settings& settings, live_front_end& front_end) {
    install_stop_signal_handlers();
    live_session s{front_end, make_frame_pacer(front_end.counts_per_second, settings.frame_rate_hz)};
    run_settings run;
    run.start_time_of_day_cs = settings.start_time_of_day_cs;
    run.frame_rate_hz = settings.frame_rate_hz;
    run.sink = [&s](const frame_view& frame, key_input& input) { return show_frame(s, frame, input); };
    run_outcome ran = run_loader(*settings.program, std::move(run));

    live_outcome outcome;
    outcome.final_screen = std::move(ran.final_screen);
    outcome.exit_status = ran.exit_status;
    // A stop asked for on the last frame still wins: the user wanted out.
    if (ran.result == run_result::ended) {
        outcome.how = live_end::ended;
    } else if (stop_signal_number != 0) {
        outcome.how = live_end::signalled;
        outcome.signal_number = stop_signal_number;
    } else {
        outcome.how = live_end::closed;
    }
    return outcome;
}

int finish_live_run(const live_outcome& outcome, const char* program_name) {
    if (outcome.how == live_end::signalled) return 128 + outcome.signal_number;
    if (outcome.how == live_end::closed) return 0;
    const display& screen = *outcome.final_screen;
    const std::string text = isatty(STDOUT_FILENO) ? text_screen_ansi(screen) : text_screen_plain(screen);
    if (!write_all(text)) {
        std::fprintf(stderr, "%s: cannot write the closing text: %s\n", program_name,
                     std::strerror(errno ? errno : EIO));
        return 1;
    }
    return outcome.exit_status;
}

}  // namespace loader::live
