#include "run_terminal.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cell_grid.hpp"
#include "graphics_frames.hpp"
#include "key_bytes.hpp"
#include "live_run.hpp"
#include "present_pacer.hpp"
#include "stop_signals.hpp"
#include "terminal_probe.hpp"
#include "terminal_state.hpp"
#include "time_of_day.hpp"
#include "tmux_features.hpp"

namespace loader::terminal {

namespace {

// Input is looked at on every frame; presents are fewer (present_pacer).
constexpr double poll_rate_hz = 60;
constexpr int fallback_columns = 80, fallback_rows = 24;
// More cells than this add nothing to a 320x200 picture (four cells a pixel across, more than
// three down) and a terminal may report anything up to 65535x65535: the grid is kept to this.
constexpr int largest_columns = 1280, largest_rows = 720;

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct terminal_size {
    int columns = fallback_columns, rows = fallback_rows;
    int width_px = 0, height_px = 0;  // 0 when the terminal does not say
};

terminal_size read_terminal_size(int fd) {
    winsize w{};
    terminal_size size;
    if (ioctl(fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
        size.columns = std::min<int>(w.ws_col, largest_columns);
        size.rows = std::min<int>(w.ws_row, largest_rows);
        // The pixels of the cells kept, so a cell's size stays what the terminal says.
        size.width_px = static_cast<int>(static_cast<long>(w.ws_xpixel) * size.columns / w.ws_col);
        size.height_px = static_cast<int>(static_cast<long>(w.ws_ypixel) * size.rows / w.ws_row);
    }
    return size;
}

struct terminal_session {
    terminal_state state;
    terminal_mode mode = terminal_mode::blocks;
    colour_depth depth = colour_depth::truecolor;
    key_byte_reader keys;
    std::int64_t last_byte_ns = 0;
    present_pacer pacer;
    terminal_size size;
    cell_fit fit;
    cell_grid shown, wanted;
    bool redraw_all = true;
    // The image last sent (sixel, kitty): an unchanged screen is not sent again.
    bool image_sent = false;
    video_mode image_mode = video_mode::text;
    std::array<std::uint8_t, screen_pixels> image_pixels{};
    std::array<rgb6, 256> image_palette{};
    std::string frame;
    std::string error;  // what went wrong, said after the terminal is restored
};

void fail(terminal_session& s, const char* what) {
    if (s.error.empty()) s.error = std::string(what) + ": " + std::strerror(errno ? errno : EIO);
}

void suspend(terminal_session& s) {
    std::string why_not;
    if (!suspend_until_resumed(s.state, why_not)) s.error = why_not;
    s.redraw_all = true;
}

void take_key_events(terminal_session& s, const std::vector<key_event>& events, key_input& input) {
    for (const key_event& e : events) {
        if (e.kind == key_event_kind::keystroke) input.press(e.pressed);
        // Ctrl+C: at once and without the credits, as SIGINT ends the window.
        if (e.kind == key_event_kind::interrupt) live::stop_signal_number = SIGINT;
        if (e.kind == key_event_kind::suspend) suspend(s);
    }
}

bool poll_terminal(terminal_session& s, key_input& input) {
    if (suspend_requested) suspend(s);
    if (resumed) {
        resumed = 0;
        if (!play_again(s.state)) fail(s, "cannot set the terminal up again");
        s.redraw_all = true;
    }
    std::vector<key_event> events;
    char bytes[256];
    bool got_bytes = false;
    while (true) {
        const ssize_t n = ::read(s.state.input_fd, bytes, sizeof bytes);
        if (n > 0) {
            got_bytes = true;
            s.keys.feed(std::string_view(bytes, static_cast<std::size_t>(n)), events);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) fail(s, "cannot read the terminal");
        break;
    }
    const std::int64_t now = now_ns();
    if (got_bytes) s.last_byte_ns = now;
    else if (s.keys.holding() &&
             now - s.last_byte_ns >= (s.keys.holding_reply() ? reply_wait_ms : lone_escape_wait_ms) * 1'000'000) {
        s.keys.end_wait(events);
        s.last_byte_ns = now;  // a reply dropped is skipped for one more wait
    }
    take_key_events(s, events, input);
    return s.error.empty();
}

bool screen_unchanged_since_sent(const terminal_session& s, const display& screen) {
    if (!s.image_sent || screen.mode != s.image_mode) return false;
    return screen.mode != video_mode::graphics || (screen.pixels == s.image_pixels && screen.palette == s.image_palette);
}

void add_image(terminal_session& s, const display& screen) {
    if (screen_unchanged_since_sent(s, screen)) return;
    s.image_sent = true;
    s.image_mode = screen.mode;
    s.image_pixels = screen.pixels;
    s.image_palette = screen.palette;
    if (s.mode == terminal_mode::kitty) {
        s.frame += kitty_frame(screen, s.fit);
        return;
    }
    const sixel_size size = sixel_size_for(s.size.width_px, s.size.height_px);
    int column = 0, row = 0;
    if (s.size.width_px > 0 && s.size.height_px > 0) {
        column = (s.size.width_px - size.width) / 2 / std::max(s.size.width_px / s.size.columns, 1);
        row = (s.size.height_px - size.height) / 2 / std::max(s.size.height_px / s.size.rows, 1);
    }
    s.frame += "\x1b[" + std::to_string(std::max(row, 0) + 1) + ';' + std::to_string(std::max(column, 0) + 1) + 'H';
    s.frame += sixel_frame(screen, size);
}

void present_on_terminal(terminal_session& s, const display& screen) {
    if (resized) {
        resized = 0;
        s.redraw_all = true;
    }
    if (!s.error.empty() || (!s.redraw_all && !present_due(s.pacer, now_ns()))) return;
    s.frame.assign("\x1b[?2026h");
    const std::size_t empty_size = s.frame.size();
    if (s.redraw_all) {
        s.redraw_all = false;
        s.size = read_terminal_size(s.state.output_fd);
        s.fit = fit_in_cells(s.size.columns, s.size.rows);
        s.shown = blank_grid(s.size.columns, s.size.rows);
        s.wanted = s.shown;
        s.image_sent = false;
        s.frame += "\x1b[0m\x1b[2J";
    }
    if (s.mode == terminal_mode::blocks) {
        draw_screen_cells(screen, s.fit, s.depth, s.wanted);
        append_cell_changes(s.frame, s.shown, s.wanted, s.depth);
    } else {
        add_image(s, screen);
    }
    if (s.frame.size() == empty_size) return;
    s.frame += "\x1b[?2026l";
    if (!write_all_to(s.state.output_fd, s.frame)) {
        fail(s, "cannot write to the terminal");
        return;
    }
    int backlog_bytes = 0;
    if (ioctl(s.state.output_fd, TIOCOUTQ, &backlog_bytes) != 0) backlog_bytes = 0;
    note_present(s.pacer, now_ns(), static_cast<std::size_t>(std::max(backlog_bytes, 0)));
}

// Asks the terminal what the questions ask; the replies up to DA1's answer,
// or all that came in the wait.
std::string ask_terminal(terminal_session& s, probe_questions questions) {
    if (!write_all_to(s.state.output_fd, probe_query(questions))) return {};
    std::string replies;
    const std::int64_t give_up_ns = now_ns() + static_cast<std::int64_t>(probe_wait_ms) * 1'000'000;
    while (!probe_answered(replies) && live::stop_signal_number == 0) {
        const std::int64_t left_ms = (give_up_ns - now_ns()) / 1'000'000;
        if (left_ms <= 0) break;
        pollfd p{s.state.input_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left_ms, 20))) <= 0) continue;
        char bytes[256];
        const ssize_t n = ::read(s.state.input_fd, bytes, sizeof bytes);
        if (n > 0) replies.append(bytes, static_cast<std::size_t>(n));
        // Ctrl+C while waiting (raw mode has no signal keys): leave at once.
        if (replies.find('\x03') != std::string::npos) live::stop_signal_number = SIGINT;
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        // A terminal that never stops talking gets no more of our memory.
        if (replies.size() > 65536) break;
    }
    return replies;
}

// The mode and, for blocks, the colours: what the settings say, then the
// environment, then tmux or the terminal, asked once for all that is left.
void choose_mode_and_depth(terminal_session& s, const terminal_settings& settings) {
    const char* term = std::getenv("TERM");
    const char* tmux = std::getenv("TMUX");
    const terminal_environment env{term, tmux, std::getenv("STY")};
    std::optional<terminal_mode> mode = settings.mode ? settings.mode : mode_from_environment(env);
    std::optional<colour_depth> depth =
        settings.depth ? settings.depth : colour_depth_from_environment(std::getenv("COLORTERM"), term);
    const bool depth_matters = !mode || *mode == terminal_mode::blocks;
    if (depth_matters && !depth && tmux && *tmux)
        depth = truecolor_from_tmux_features(tmux_client_features(probe_wait_ms)) ? colour_depth::truecolor
                                                                                   : colour_depth::colours_256;
    const probe_questions questions{!mode, depth_matters && !depth};
    if (questions.graphics || questions.colours) {
        const std::string replies = ask_terminal(s, questions);
        if (!mode) mode = mode_from_replies(replies);
        if (!depth) depth = truecolor_from_replies(replies) ? colour_depth::truecolor : colour_depth::colours_256;
    }
    s.mode = *mode;
    s.depth = depth.value_or(colour_depth::colours_256);
}

// The terminal is put back however the run ends, an exception included.
struct restore_on_exit {
    terminal_state& state;
    ~restore_on_exit() { leave_play(state); }
};

}  // namespace

bool terminal_at_hand() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

int run_terminal(const loader_program& program, const terminal_settings& settings) {
    const char* title = program.name.data();
    if (!terminal_at_hand()) {
        std::fprintf(stderr, "%s: cannot play in the terminal: standard input and output are not both a terminal\n",
                     title);
        return 1;
    }
    live::install_stop_signal_handlers();
    install_terminal_signal_handlers();

    terminal_session s;
    live::live_outcome outcome;
    {
        restore_on_exit restore{s.state};
        std::string why_not;
        if (!enter_raw_mode(s.state, why_not)) {
            std::fprintf(stderr, "%s: cannot play in the terminal: %s\n", title, why_not.c_str());
            return 1;
        }
        choose_mode_and_depth(s, settings);
        if (s.mode == terminal_mode::kitty) s.state.undo_extra = kitty_delete_image();
        if (live::stop_signal_number == 0 && !enter_play(s.state, why_not)) s.error = why_not;

        live::live_front_end front_end;
        front_end.counts_per_second = 1'000'000'000;
        front_end.read_counter = [] { return static_cast<std::uint64_t>(now_ns()); };
        front_end.sleep_ms = [](std::uint32_t ms) {
            const timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
            nanosleep(&t, nullptr);
        };
        front_end.poll_input = [&s](key_input& input) { return poll_terminal(s, input); };
        front_end.present = [&s](const display& screen) { present_on_terminal(s, screen); };

        live::live_settings live_settings;
        live_settings.program = &program;
        live_settings.frame_rate_hz = poll_rate_hz;
        live_settings.start_time_of_day_cs = settings.seed_cs ? *settings.seed_cs : live::local_time_of_day_cs();
        if (s.error.empty() && live::stop_signal_number == 0) {
            outcome = live::run_live(live_settings, front_end);
        } else if (live::stop_signal_number != 0) {
            // A signal during the probe.
            outcome.how = live::live_end::signalled;
            outcome.signal_number = live::stop_signal_number;
        }
    }
    if (!s.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", title, s.error.c_str());
        return 1;
    }
    return live::finish_live_run(outcome, title);
}

}  // namespace loader::terminal
