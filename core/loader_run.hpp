#pragma once
// The whole surface a front end needs: run a loader program on virtual time,
// see each frame, press keys, stop. The machine itself stays inside the core.
#include <cstdint>
#include <functional>
#include <memory>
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

}  // namespace loader
