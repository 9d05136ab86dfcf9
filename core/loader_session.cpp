// A session runs the program on a co-thread: the loaders are loops that draw,
// poll and delay, and a frame falls due deep inside any operation, so the
// stack is put aside at each frame instead of the loops being rewritten. On
// the host's own thread, a switch each way per frame and nothing shared.
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "co_thread.hpp"
#include "machine.hpp"
#include "session_stack.hpp"

namespace loader {

namespace {

// The loaders' frames are shallow; the rest is room for the sanitizers.
constexpr std::size_t session_stack_bytes = 1 << 20;

}  // namespace

struct loader_session {
    loader_program program;
    std::unique_ptr<machine> m = std::make_unique<machine>();
    co_thread_handle co;
    std::optional<frame_view> frame;  // the frame the host holds
    std::vector<key> to_press;
    double frame_rate_hz = 0;  // what set_frame_rate asked for
    bool stop_wanted = false;
    bool over = false;
    run_outcome outcome;
    std::exception_ptr failure;
};

namespace {

frame_answer hand_frame_to_host(loader_session& s, const frame_view& frame, key_input& input) {
    s.frame.emplace(frame);
    co_yield_to_host(*s.co);
    s.frame.reset();
    if (s.stop_wanted) return frame_answer::stop;
    change_frame_rate(*s.m, s.frame_rate_hz, frame.time_ns);
    for (key k : s.to_press) input.press(k);
    s.to_press.clear();
    return frame_answer::go_on;
}

void run_on_co_thread(void* argument) {
    auto& s = *static_cast<loader_session*>(argument);
    try {
        change_frame_rate(*s.m, s.frame_rate_hz, -1);
        for (key k : s.to_press) press_key(*s.m, k);
        s.to_press.clear();
        s.outcome.result = run_program(*s.m, s.program.entry);
        s.outcome.exit_status = s.m->run.exit_status;
        s.outcome.end_ns = s.m->clock.now_ns;
        s.outcome.final_screen = std::make_unique<display>(s.m->screen);
    } catch (...) {
        s.failure = std::current_exception();
    }
}

void resume(loader_session& s) {
    co_resume(*s.co);
    s.over = co_finished(*s.co);
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
}

}  // namespace

session_handle start_session(const loader_program& program, session_settings settings) {
    return start_session_on_stack(program, std::move(settings), session_stack_bytes);
}

session_handle start_session_on_stack(const loader_program& program, session_settings settings,
                                      std::size_t stack_bytes) {
    if (!(settings.frame_rate_hz > 0)) throw std::invalid_argument("a session needs a frame rate above 0");
    session_handle s(new loader_session);
    s->program = program;
    s->frame_rate_hz = settings.frame_rate_hz;
    run_settings run;
    run.start_time_of_day_cs = settings.start_time_of_day_cs;
    run.frame_rate_hz = settings.frame_rate_hz;
    run.keys = std::move(settings.keys);
    run.until_ns = settings.until_ns;
    loader_session* self = s.get();
    run.sink = [self](const frame_view& frame, key_input& input) { return hand_frame_to_host(*self, frame, input); };
    start_machine(*s->m, std::move(run));
    s->co = make_co_thread(run_on_co_thread, s.get(), stack_bytes);
    return s;
}

const frame_view* next_frame(loader_session& s, std::span<const key> pressed) {
    if (s.over) return nullptr;
    s.to_press.assign(pressed.begin(), pressed.end());
    resume(s);
    return s.over ? nullptr : &*s.frame;
}

void set_frame_rate(loader_session& s, double frame_rate_hz) {
    if (!(frame_rate_hz > 0)) throw std::invalid_argument("a session needs a frame rate above 0");
    s.frame_rate_hz = frame_rate_hz;
}

void stop_session(loader_session& s) {
    if (s.over) return;
    if (!s.co || !co_started(*s.co)) {
        // Never run (or never made, when the start failed): nothing on its stack to unwind.
        s.over = true;
        s.outcome.result = run_result::stopped;
        s.outcome.final_screen = std::make_unique<display>(s.m->screen);
        return;
    }
    s.stop_wanted = true;
    resume(s);
}

const run_outcome& session_outcome(const loader_session& s) { return s.outcome; }

void session_deleter::operator()(loader_session* s) const {
    try {
        stop_session(*s);
    } catch (...) {
        // The run is over either way; a destructor has nobody to tell.
    }
    delete s;
}

}  // namespace loader
