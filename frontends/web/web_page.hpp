#pragma once
// What the web page decides, kept apart from the browser so it builds and is
// tested natively: what the address asks for, what a DOM key means, where the
// canvas goes, and which core frame an animation frame shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame_pacer.hpp"
#include "keyboard.hpp"
#include "loader_run.hpp"

namespace loader::web {

struct page_request {
    const loader_program* program = nullptr;
    std::optional<std::int64_t> seed;  // otherwise the time of day
};

// "?program=EFHC2&seed=7". An unknown program or a bad seed is ignored:
// the page plays default_program (EFHC when empty) on the time of day.
page_request request_from_query(std::string_view query, std::string_view default_program);

// A key going down in the browser, as KeyboardEvent gives it.
struct dom_key_down {
    std::string_view key;   // KeyboardEvent.key: "a", " ", "Enter", "ArrowUp", "Shift", "é"...
    std::string_view code;  // KeyboardEvent.code: "KeyA", "Space", "Numpad8"...
    bool ctrl = false, alt = false, meta = false;
};

struct dom_key_action {
    std::optional<key> pressed;   // what goes to the loader
    bool prevent_default = false; // true: the browser must not act on it (scroll, focus move)
    bool operator==(const dom_key_action&) const = default;
};

// Keys as in the window. Keys a visitor relies on (reload, close, fullscreen,
// developer tools: F5, F11, F12 and anything with Ctrl, Alt or Meta held) keep
// their browser meaning and do not reach the loader; modifiers alone do.
dom_key_action action_for_dom_key(const dom_key_down& down);

// The canvas in device pixels: its backing store (the picture enlarged by
// whole numbers, nearest) and where it is shown (the 4:3 letterbox; the
// browser scales it down smoothly: sharp bilinear).
struct canvas_layout {
    int backing_width = 0, backing_height = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const canvas_layout&) const = default;
};

canvas_layout layout_for_view(int view_width, int view_height);

// Real time follows virtual time on animation frames: the frame loop keeps the
// latest core frame that is due and shows it when the next one is not yet due.
enum class frame_step { keep_and_go_on, show_kept_then_wait };

// For a core frame at frame_time_ns, with the animation frame's time now_us:
// due now (keep it as the latest), or not yet (show the one kept, wait for the
// next animation frame, ask again).
frame_step step_for_frame(live::frame_pacer& pacer, std::int64_t frame_time_ns, std::uint64_t now_us);

// Between frames the loop waits for the next animation frame, and while the
// page is shown also for a timer, whichever comes first. A browser that
// paints no frames still plays in time: Chromium taking a headless screenshot
// on a virtual time budget runs one or two animation frames and then only
// timers. The timer is well inside the pacer's lag, so each wake goes on along
// the timeline instead of starting it again. A hidden tab waits for animation
// frames alone (none come), so it stands still until shown, as before.
inline constexpr std::uint32_t wake_timer_ms = 100;
static_assert(std::int64_t{wake_timer_ms} * 1'000'000 * 2 <= live::max_lag_ns);

// The timer to set with the next wait, 0 for none.
std::uint32_t wake_timer_for(bool page_shown);

// The page's clock after a wait that woke with reading_ms (an animation
// frame's time, or performance.now() in the timer): the two sources may
// disagree by a little, and the clock never goes back.
std::uint64_t page_clock_after_wait(std::uint64_t before_us, double reading_ms);

inline constexpr std::uint64_t counts_per_second_us = 1'000'000;

}  // namespace loader::web
