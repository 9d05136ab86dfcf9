#pragma once
// The whole surface a front end needs: run a loader program on virtual time,
// see each frame, press keys, stop. The machine itself stays inside the core.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "display.hpp"
#include "keyboard.hpp"

namespace loader {

struct machine;

// A loader program: its name as the user knows it and its entry point.
struct loader_program {
    std::string_view name;
    void (*entry)(machine&) = nullptr;
};

struct frame_view {
    std::int64_t number = 0;
    std::int64_t time_ns = 0;  // the frame's place on the virtual timeline
    const display& screen;
    bool last = false;         // the text screen an ended program left behind
    // The board's message: the latest line that has flown in whole along the
    // bottom, without the spaces around it ("" before the first), and how
    // many lines have.
    std::string_view said_line;
    std::int64_t lines_said = 0;
};

// Lets a frame sink press keys; they go down at the frame's virtual time.
class key_input {
public:
    explicit key_input(machine& m) : machine_(&m) {}
    void press(key pressed);

private:
    machine* machine_;
};

enum class frame_answer { go_on, stop };

using frame_sink = std::function<frame_answer(const frame_view&, key_input&)>;

inline constexpr std::int64_t no_end_ns = INT64_MAX;

struct run_settings {
    std::int64_t start_time_of_day_cs = 0;  // what the program's clock reads at virtual time 0
    double frame_rate_hz = 0;               // 0: no frames
    frame_sink sink;
    std::vector<scheduled_key> keys;        // any order
    std::int64_t until_ns = no_end_ns;      // stop here if the program has not ended
};

enum class run_result { ended, stopped };

struct run_outcome {
    run_result result = run_result::stopped;
    int exit_status = 0;            // the program's own, when it ended
    std::int64_t end_ns = 0;        // virtual time when the run ended or stopped
    std::unique_ptr<display> final_screen;  // the screen as the run left it
};

// Runs the program until it ends, the sink answers stop or virtual time
// reaches until_ns. When it ends, one last frame shows the text screen it
// left behind; a stop answered to that frame still makes the run stopped.
run_outcome run_loader(const loader_program& program, run_settings settings);

// The same run for a host that calls us once a frame (a libretro core, a
// screensaver): start a session, then ask for each frame in turn.
struct session_settings {
    std::int64_t start_time_of_day_cs = 0;
    double frame_rate_hz = vga_frame_rate_hz;  // must be above 0
    std::vector<scheduled_key> keys;
    std::int64_t until_ns = no_end_ns;
};

struct loader_session;
struct session_deleter {
    void operator()(loader_session* session) const;  // stops a run still going, freeing all it holds
};
using session_handle = std::unique_ptr<loader_session, session_deleter>;

session_handle start_session(const loader_program& program, session_settings settings);

// The keys go down at the time of the frame returned last (before the first
// frame: at time 0), as a run_loader sink's presses do; then the run goes on
// to the next frame. Null once the run is over: the program's last frame
// (`last`, the text screen) comes before that. The frame stays valid until the
// next call. Frames are exactly run_loader's for the same settings and keys.
const frame_view* next_frame(loader_session& session, std::span<const key> pressed = {});

// From the frame the next call to next_frame returns, frames come at
// frame_rate_hz: the first at that rate's first frame time after the frame
// returned last, so from there on they are a run's at that rate.
void set_frame_rate(loader_session& session, double frame_rate_hz);

// Ends the run now if it is still going; the outcome is then that of a stopped run.
void stop_session(loader_session& session);

// Valid once next_frame has returned null or stop_session was called.
const run_outcome& session_outcome(const loader_session& session);

}  // namespace loader
