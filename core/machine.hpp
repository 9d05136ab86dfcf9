#pragma once
// The machine a loader runs on: the VGA-like display, the keyboard, the
// clock and the random source, all on one virtual timeline. Front ends read
// frames from it and feed key presses into it; nothing here touches a real
// device or the wall clock.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace loader {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr int screen_pixels = screen_width * screen_height;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;
inline constexpr int graphics_text_columns = 40;

struct rgb6 {
    std::uint8_t red = 0, green = 0, blue = 0;  // DAC levels 0..63
    bool operator==(const rgb6&) const = default;
};

struct text_cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 7;  // low nibble: colour on black
    bool operator==(const text_cell&) const = default;
};

enum class video_mode : std::uint8_t { graphics = 0x13, text = 0x03 };

struct glyph_block {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // row by row from the top
    bool operator==(const glyph_block&) const = default;
};

struct display {
    video_mode mode = video_mode::text;
    std::array<std::uint8_t, screen_pixels> pixels{};
    std::array<rgb6, 256> palette{};
    std::uint64_t palette_generation = 0;  // bumped on every palette change
    int text_colour = 7;
    int cursor_row = 1;     // 1-based
    int cursor_column = 1;  // 1-based; one past the last column means "wrap on next"
    std::array<text_cell, text_columns * text_rows> cells{};
};

// A key as the keyboard layer sees it going down.
enum class key_kind : std::uint8_t {
    character,   // an ordinary key: one ASCII character
    extended,    // a function or cursor key: a zero character, then its scan code
    modifier,    // Shift, Ctrl, Alt or the logo key alone: no keystroke
    ctrl_break,  // no keystroke either
};

struct key {
    key_kind kind = key_kind::character;
    std::uint8_t code = 0;
    bool operator==(const key&) const = default;
};

struct scheduled_key {
    std::int64_t at_ns = 0;
    key pressed;
};

struct machine;

struct frame_view {
    std::int64_t number = 0;
    std::int64_t time_ns = 0;  // the frame's place on the virtual timeline
    const display* screen = nullptr;
};

// Called for every frame; may press keys or ask the run to stop.
using frame_sink = std::function<void(machine&, const frame_view&)>;

struct machine {
    display screen;
    std::int64_t now_ns = 0;

    // Frames: frame n is due at n / frame_rate_hz seconds.
    frame_sink sink;
    double frame_rate_hz = 70.086;
    std::int64_t frames_taken = 0;
    std::int64_t next_frame_ns = 0;
    int frames_owed = 0;  // due while a moving glyph was erased, shown after its next draw

    // The last block put, to tell an erase (the same put again) from a draw.
    bool last_put_valid = false;
    glyph_block last_put_block;
    int last_put_x = 0, last_put_y = 0;
    bool erase_hold = false;
    std::int64_t block_puts = 0;  // a count, for the pace figures and tests

    // Keyboard: the queue of keystrokes and a count of every key going down.
    std::deque<std::string> pending_keystrokes;
    std::uint64_t key_downs = 0;
    std::vector<scheduled_key> scheduled_keys;  // sorted by time
    std::size_t next_scheduled_key = 0;

    // Chance and clock: the time of day at virtual time 0, in hundredths.
    std::int64_t start_time_of_day_cs = 0;
    std::mt19937_64 random_source;

    bool ended = false;
    int exit_status = 0;
    bool stop_requested = false;
};

// Thrown out of a loader when a frame sink asks the run to stop.
struct run_stopped {};

enum class run_result { ended, stopped };

struct machine_settings {
    std::int64_t start_time_of_day_cs = 0;  // what seed_random_from_clock reads at time 0
    double frame_rate_hz = 0;               // 0: no frames
    frame_sink sink;
    std::vector<scheduled_key> keys;
};

void start_machine(machine& m, machine_settings settings);

// Runs a loader program to its end, or until the sink asks it to stop.
run_result run_program(machine& m, void (*program)(machine&));

// Moves virtual time on by cost_ns, taking due frames and key events on the way.
void advance_clock(machine& m, std::int64_t cost_ns);

// A key goes down now.
void press_key(machine& m, key pressed);

// Part of the frame rule: a drawing operation ends an erase, and frames owed
// during it are taken now, showing the glyph at its next place.
void end_erase_hold(machine& m);

}  // namespace loader
