#include "machine.hpp"

#include <algorithm>
#include <cmath>

#include "erase_hold.hpp"

namespace loader {

namespace {

std::int64_t next_key_ns(const machine& m) {
    const keyboard_state& k = m.keyboard;
    return k.next_scheduled_key < k.scheduled_keys.size() ? k.scheduled_keys[k.next_scheduled_key].at_ns : no_end_ns;
}

bool frames_wanted(const machine& m) { return m.clock.sink && m.clock.frame_rate_hz > 0; }

// Stable, by time. Keys come few and mostly in order (schedule_key adds one to
// a sorted list), so an insertion sort: a fraction of std::stable_sort's code
// on the web page.
void sort_by_time(std::vector<scheduled_key>& keys) {
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const scheduled_key k = keys[i];
        std::size_t j = i;
        for (; j > 0 && keys[j - 1].at_ns > k.at_ns; --j) keys[j] = keys[j - 1];
        keys[j] = k;
    }
}

void frame_falls_due(machine& m) {
    if (hold_frame_if_erased(m)) return;
    take_frame(m, m.clock.next_frame_ns);
}

}  // namespace

void key_input::press(key pressed) { press_key(*machine_, pressed); }

namespace {

std::int64_t grid_time_ns(double rate_hz, std::int64_t index) {
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(index) * 1e9 / rate_hz));
}

}  // namespace

std::int64_t frame_due_ns(const machine& m, std::int64_t number) {
    return grid_time_ns(m.clock.frame_rate_hz, number + m.clock.grid_offset);
}

void change_frame_rate(machine& m, double rate_hz, std::int64_t last_frame_ns) {
    clock_state& c = m.clock;
    if (rate_hz == c.frame_rate_hz) return;
    // The next frame is the new rate's first after the one shown last, so from
    // there on the frames are those of a run at the new rate from the start.
    std::int64_t index = static_cast<std::int64_t>(std::floor(static_cast<double>(last_frame_ns) * rate_hz / 1e9));
    while (grid_time_ns(rate_hz, index) > last_frame_ns) --index;
    while (grid_time_ns(rate_hz, index) <= last_frame_ns) ++index;
    c.frame_rate_hz = rate_hz;
    c.grid_offset = index - c.frames_taken;
    c.next_frame_ns = frame_due_ns(m, c.frames_taken + m.erase.frames_owed);
    update_next_event(m);
}

void update_next_event(machine& m) {
    m.clock.next_event_ns = std::min({next_key_ns(m), m.clock.next_frame_ns, m.clock.until_ns});
}

void start_machine(machine& m, run_settings settings) {
    m = machine{};
    m.chance.start_time_of_day_cs = settings.start_time_of_day_cs;
    m.clock.sink = std::move(settings.sink);
    m.clock.frame_rate_hz = settings.frame_rate_hz;
    m.clock.next_frame_ns = frames_wanted(m) ? 0 : no_end_ns;
    m.clock.until_ns = settings.until_ns;
    m.keyboard.scheduled_keys = std::move(settings.keys);
    sort_by_time(m.keyboard.scheduled_keys);
    update_next_event(m);
}

void take_frame(machine& m, std::int64_t due_ns) {
    const frame_view frame{m.clock.frames_taken, due_ns, m.screen, m.run.ended, m.run.said_line, m.run.lines_said};
    m.clock.frames_taken++;
    m.clock.next_frame_ns = frame_due_ns(m, m.clock.frames_taken);
    update_next_event(m);
    key_input input(m);
    if (m.clock.sink(frame, input) == frame_answer::stop) throw run_stopped{};
}

void advance_clock_through_events(machine& m, std::int64_t target_ns) {
    for (;;) {
        const std::int64_t event_ns = next_event_ns(m);
        if (event_ns > target_ns) break;
        m.clock.now_ns = std::max(m.clock.now_ns, event_ns);
        // At one time: the end first, then keys, then the frame that shows them.
        if (m.clock.until_ns <= event_ns) throw run_stopped{};
        if (next_key_ns(m) == event_ns) {
            press_key(m, m.keyboard.scheduled_keys[m.keyboard.next_scheduled_key++].pressed);
            update_next_event(m);
        } else {
            frame_falls_due(m);
        }
    }
    m.clock.now_ns = target_ns;
}

void press_key(machine& m, key pressed) {
    m.keyboard.key_downs++;
    if (makes_keystroke(pressed)) m.keyboard.pending_keystrokes.push_back(keystroke_text(pressed));
}

void schedule_key(machine& m, scheduled_key k) {
    keyboard_state& kb = m.keyboard;
    kb.scheduled_keys.erase(kb.scheduled_keys.begin(), kb.scheduled_keys.begin() + static_cast<std::ptrdiff_t>(kb.next_scheduled_key));
    kb.next_scheduled_key = 0;
    kb.scheduled_keys.push_back(k);
    sort_by_time(kb.scheduled_keys);
    update_next_event(m);
}

run_result run_program(machine& m, void (*program)(machine&)) {
    try {
        program(m);
        // A last frame shows the text screen the program left behind.
        if (frames_wanted(m)) {
            m.erase = erase_hold_state{};
            take_frame(m, m.clock.now_ns);
        }
    } catch (const run_stopped&) {
        return run_result::stopped;
    }
    return run_result::ended;
}

run_outcome run_loader(const loader_program& program, run_settings settings) {
    auto m = std::make_unique<machine>();  // the display is large for a stack
    start_machine(*m, std::move(settings));
    run_outcome outcome;
    outcome.result = run_program(*m, program.entry);
    outcome.exit_status = m->run.exit_status;
    outcome.end_ns = m->clock.now_ns;
    outcome.final_screen = std::make_unique<display>(m->screen);
    return outcome;
}

}  // namespace loader
