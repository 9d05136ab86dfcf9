// The web page's side of the core: the program runs on virtual time inside
// main, and waits for the browser's next animation frame whenever the next core
// frame is not yet due (Asyncify unwinds to the browser and rewinds on the
// frame). Nothing stops a run early, so the core's stop never throws here.
#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "colour.hpp"
#include "loader_run.hpp"
#include "frame_bytes.hpp"
#include "text_output.hpp"
#include "time_of_day.hpp"
#include "web_page.hpp"

namespace {

using namespace loader;

// The frame on the canvas, as the test hook reads it: number, virtual time,
// mode, then the content and palette bytes the capture tool's hash log covers.
struct shown_frame {
    std::int64_t number = -1;
    std::int64_t time_ns = 0;
    std::int32_t mode = 0;
    std::int32_t content_bytes = 0;
    std::int32_t palette_bytes = 0;
    std::array<std::uint8_t, screen_pixels> content{};
    std::array<std::uint8_t, 256 * 3> palette{};
};

// page.js reads the frame at these places.
static_assert(offsetof(shown_frame, mode) == 16 && offsetof(shown_frame, content) == 28 &&
              offsetof(shown_frame, palette) == 28 + screen_pixels);

// A key pressed, for the test hook: the virtual time it went down at.
struct pressed_key {
    std::int64_t at_ns = 0;
    std::int32_t kind = 0;
    std::int32_t code = 0;
};
static_assert(sizeof(pressed_key) == 16);

struct page_state {
    live::frame_pacer pacer = live::make_frame_pacer(web::counts_per_second_us, vga_frame_rate_hz);
    std::uint64_t now_us = 0;
    std::vector<key> keys_waiting;
    std::vector<pressed_key> keys_pressed;
    // The latest due frame, shown when the next one is not yet due.
    bool kept_waiting = false;
    std::int64_t kept_number = 0, kept_time_ns = 0;
    display kept;
    // The board's latest whole line with the kept frame, and how many lines the page has said.
    std::string kept_said_line;
    std::int64_t kept_lines_said = 0, lines_said = 0;
    shown_frame shown;
    std::array<std::uint32_t, screen_pixels> rgba{};
    char key_text[2][32] = {};
};

page_state& page() {
    static page_state* state = new page_state;  // large, and lives as long as the page
    return *state;
}

}  // namespace

// Resolves on the next animation frame with its time or, when timer_ms is not
// 0 and that comes first, on the timer with performance.now(); once, whatever
// the other does.
EM_JS(double, js_next_animation_frame, (int timer_ms), {
    return Asyncify.handleSleep(function(wakeUp) {
        var woken, wake = function(t) { woken || (woken = 1, cancelAnimationFrame(frame), clearTimeout(timer), wakeUp(t)); };
        var frame = requestAnimationFrame(wake), timer = timer_ms && setTimeout(function() { wake(performance.now()); }, timer_ms);
    });
});
EM_JS(int, js_page_shown, (), { return !document.hidden; });
EM_JS(void, js_present, (const std::uint32_t* rgba), { efhcPresent(rgba); });
EM_JS(void, js_set_canvas, (int backing_width, int backing_height, int x, int y, int width, int height),
      { efhcSetCanvas(backing_width, backing_height, x, y, width, height); });
EM_JS(void, js_set_program, (const char* name, double seed), { efhcSetProgram(UTF8ToString(name), seed); });
EM_JS(void, js_say, (const char* line), { efhcSay(UTF8ToString(line)); });
EM_JS(void, js_show_text, (const char* html), { efhcShowText(UTF8ToString(html)); });

namespace {

void draw_shown(page_state& s) {
    if (s.shown.mode != static_cast<int>(video_mode::graphics)) return;
    std::array<std::uint32_t, 256> colours;
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = &s.shown.palette[static_cast<std::size_t>(i * 3)];
        // Canvas bytes are R, G, B, A: little-endian 0xAABBGGRR.
        colours[static_cast<std::size_t>(i)] = 0xFF000000u | std::uint32_t{channel_8bit(c[2])} << 16 |
                                               std::uint32_t{channel_8bit(c[1])} << 8 | channel_8bit(c[0]);
    }
    for (int i = 0; i < screen_pixels; ++i) s.rgba[static_cast<std::size_t>(i)] = colours[s.shown.content[static_cast<std::size_t>(i)]];
    js_present(s.rgba.data());
}

void wait_for_browser(page_state& s) {
    const auto timer_ms = static_cast<int>(web::wake_timer_for(js_page_shown() != 0));
    s.now_us = web::page_clock_after_wait(s.now_us, js_next_animation_frame(timer_ms));
}

void show_kept(page_state& s) {
    if (!s.kept_waiting) return;
    s.kept_waiting = false;
    shown_frame& f = s.shown;
    f.number = s.kept_number;
    f.time_ns = s.kept_time_ns;
    f.mode = static_cast<int>(s.kept.mode);
    f.content_bytes = static_cast<std::int32_t>(frame_content_bytes(s.kept, f.content.data()));
    f.palette_bytes = static_cast<std::int32_t>(frame_palette_bytes(s.kept, f.palette.data()));
    draw_shown(s);
    if (s.kept_lines_said != s.lines_said) {
        s.lines_said = s.kept_lines_said;
        js_say(s.kept_said_line.c_str());
    }
}

frame_answer on_frame(page_state& s, const frame_view& frame, key_input& input) {
    while (web::step_for_frame(s.pacer, frame.time_ns, s.now_us) == web::frame_step::show_kept_then_wait) {
        show_kept(s);
        wait_for_browser(s);
    }
    for (const key k : s.keys_waiting) {
        input.press(k);
        s.keys_pressed.push_back({frame.time_ns, static_cast<std::int32_t>(k.kind), k.code});
    }
    s.keys_waiting.clear();
    s.kept_waiting = true;
    s.kept_number = frame.number;
    s.kept_time_ns = frame.time_ns;
    s.kept = frame.screen;
    if (frame.lines_said != s.kept_lines_said) {
        s.kept_lines_said = frame.lines_said;
        s.kept_said_line = frame.said_line;
    }
    return frame_answer::go_on;
}

}  // namespace

extern "C" {

// Where page.js writes KeyboardEvent.key and .code before calling web_key_down.
EMSCRIPTEN_KEEPALIVE char* web_key_text(int which) { return page().key_text[which & 1]; }

// 1 when the browser must not act on the key (scrolling, moving focus).
EMSCRIPTEN_KEEPALIVE int web_key_down(int ctrl, int alt, int meta) {
    page_state& s = page();
    const web::dom_key_action action =
        web::action_for_dom_key({s.key_text[0], s.key_text[1], ctrl != 0, alt != 0, meta != 0});
    if (action.pressed) s.keys_waiting.push_back(*action.pressed);
    return action.prevent_default ? 1 : 0;
}

// A tap on a touch screen with no keyboard: a keystroke.
EMSCRIPTEN_KEEPALIVE void web_tap() { page().keys_waiting.push_back(space_key); }

EMSCRIPTEN_KEEPALIVE void web_layout(int view_width, int view_height) {
    const web::canvas_layout l = web::layout_for_view(view_width, view_height);
    js_set_canvas(l.backing_width, l.backing_height, l.x, l.y, l.width, l.height);
    draw_shown(page());
}

// For tests: the frame on the canvas, and the keys pressed so far.
EMSCRIPTEN_KEEPALIVE const shown_frame* web_shown_frame() { return &page().shown; }
EMSCRIPTEN_KEEPALIVE const pressed_key* web_pressed_keys() { return page().keys_pressed.data(); }
EMSCRIPTEN_KEEPALIVE int web_pressed_key_count() { return static_cast<int>(page().keys_pressed.size()); }

}  // extern "C"

// argv[1]: the address's query; argv[2]: the program a one-file page plays by default.
int main(int argc, char** argv) {
    const web::page_request request = web::request_from_query(argc > 1 ? argv[1] : "", argc > 2 ? argv[2] : "");
    page_state& s = page();
    wait_for_browser(s);
    run_settings settings;
    settings.start_time_of_day_cs = request.seed ? *request.seed : live::local_time_of_day_cs();
    js_set_program(std::string(request.program->name).c_str(), static_cast<double>(settings.start_time_of_day_cs));
    settings.frame_rate_hz = vga_frame_rate_hz;
    settings.sink = [&s](const frame_view& frame, key_input& input) { return on_frame(s, frame, input); };
    const run_outcome outcome = run_loader(*request.program, std::move(settings));
    // The flash has played on the canvas; the text screen becomes page text.
    show_kept(s);
    js_show_text(text_screen_html(*outcome.final_screen).c_str());
    return 0;
}
