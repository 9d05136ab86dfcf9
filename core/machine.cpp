#include "machine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "keyboard.hpp"

namespace loader {

namespace {

constexpr std::int64_t never_ns = std::numeric_limits<std::int64_t>::max();

std::int64_t frame_due_ns(const machine& m, std::int64_t number) {
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(number) * 1e9 / m.frame_rate_hz));
}

std::int64_t next_key_ns(const machine& m) {
    return m.next_scheduled_key < m.scheduled_keys.size() ? m.scheduled_keys[m.next_scheduled_key].at_ns
                                                          : never_ns;
}

void take_frame(machine& m, std::int64_t due_ns) {
    frame_view frame{m.frames_taken, due_ns, &m.screen};
    m.frames_taken++;
    m.next_frame_ns = frame_due_ns(m, m.frames_taken);
    m.sink(m, frame);
    if (m.stop_requested) throw run_stopped{};
}

void frame_due(machine& m) {
    if (m.erase_hold) {
        // The moving glyph is erased just now; this frame waits for its next draw.
        m.frames_owed++;
        m.next_frame_ns = frame_due_ns(m, m.frames_taken + m.frames_owed);
        return;
    }
    take_frame(m, m.next_frame_ns);
}

}  // namespace

void start_machine(machine& m, machine_settings settings) {
    m = machine{};
    m.start_time_of_day_cs = settings.start_time_of_day_cs;
    m.sink = std::move(settings.sink);
    m.frame_rate_hz = settings.frame_rate_hz;
    m.next_frame_ns = (m.sink && m.frame_rate_hz > 0) ? 0 : never_ns;
    m.scheduled_keys = std::move(settings.keys);
    std::stable_sort(m.scheduled_keys.begin(), m.scheduled_keys.end(),
                     [](const scheduled_key& a, const scheduled_key& b) { return a.at_ns < b.at_ns; });
}

void advance_clock(machine& m, std::int64_t cost_ns) {
    const std::int64_t target_ns = m.now_ns + cost_ns;
    for (;;) {
        const std::int64_t key_ns = next_key_ns(m);
        const std::int64_t event_ns = std::min(key_ns, m.next_frame_ns);
        if (event_ns > target_ns) break;
        m.now_ns = std::max(m.now_ns, event_ns);
        if (key_ns <= m.next_frame_ns) {
            press_key(m, m.scheduled_keys[m.next_scheduled_key++].pressed);
        } else {
            frame_due(m);
        }
    }
    m.now_ns = target_ns;
}

void end_erase_hold(machine& m) {
    m.erase_hold = false;
    // The owed frames were due in the past; show them now, in order.
    while (m.frames_owed > 0) {
        m.frames_owed--;
        take_frame(m, frame_due_ns(m, m.frames_taken));
    }
    if (m.next_frame_ns != never_ns) m.next_frame_ns = frame_due_ns(m, m.frames_taken);
}

void press_key(machine& m, key pressed) {
    m.key_downs++;
    if (makes_keystroke(pressed)) m.pending_keystrokes.push_back(keystroke_text(pressed));
}

run_result run_program(machine& m, void (*program)(machine&)) {
    try {
        program(m);
    } catch (const run_stopped&) {
        return run_result::stopped;
    }
    // A last frame shows the text screen the program left behind.
    if (m.sink && m.frame_rate_hz > 0) {
        m.erase_hold = false;
        m.frames_owed = 0;
        try {
            take_frame(m, m.now_ns);
        } catch (const run_stopped&) {
        }
    }
    return run_result::ended;
}

}  // namespace loader
