// One loader as a libretro core that needs no content. Built once a program
// (LOADER_CORE_PROGRAM names it). Time is frames only: each retro_run is one
// frame of the session at the option's rate (VGA's 70.086 Hz or 60 Hz), so
// fast-forward and slow motion are the host's. libretro's API is a set of
// free functions, hence one core state.
#include <libretro.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "frame_pixels.hpp"
#include "picture.hpp"
#include "program_list.hpp"
#include "retro_keys.hpp"
#include "retro_options.hpp"
#include "time_of_day.hpp"

#ifndef LOADER_CORE_PROGRAM
#error "LOADER_CORE_PROGRAM must name the program, e.g. \"EFHC\""
#endif
#ifndef LOADER_CORE_OPTION_PREFIX
#error "LOADER_CORE_OPTION_PREFIX must be the core options' prefix, e.g. \"efhc\""
#endif
#ifndef LOADER_VERSION
#error "LOADER_VERSION must be the project's version"
#endif

namespace loader::libretro {
namespace {

constexpr const char* seed_option_key = LOADER_CORE_OPTION_PREFIX "_seed";
constexpr const char* rate_option_key = LOADER_CORE_OPTION_PREFIX "_frame_rate";
constexpr double aspect_ratio = 4.0 / 3.0;
// The largest frame is the text screen's picture.
constexpr unsigned max_width = encoders::text_picture_width;
constexpr unsigned max_height = encoders::text_picture_height;
constexpr unsigned audio_rate_hz = 48000;
constexpr double text_screen_s = 10;  // after the text screen appears, before the host is asked to close
constexpr unsigned pad_ports = 2;
constexpr unsigned pad_buttons = 16;  // RETRO_DEVICE_ID_JOYPAD_B .. R3

constexpr std::int64_t rate_mhz(double rate_hz) { return static_cast<std::int64_t>(rate_hz * 1000 + 0.5); }
// The silence is counted in parts of a sample that each offered rate's frame
// holds a whole number of, so the count stays exact across changes of rate.
constexpr std::int64_t audio_parts_per_sample = std::lcm(rate_mhz(vga_frame_rate_hz), rate_mhz(60));

enum class phase { idle, playing, text_screen, shutdown_asked };

struct core_state {
    retro_environment_t environment = nullptr;
    retro_video_refresh_t video = nullptr;
    retro_audio_sample_t audio_sample = nullptr;
    retro_audio_sample_batch_t audio_batch = nullptr;
    retro_input_poll_t input_poll = nullptr;
    retro_input_state_t input_state = nullptr;
    retro_log_printf_t log = nullptr;

    session_handle session;
    phase now = phase::idle;
    // The session runs at the rate the host knows; the option's goes to the
    // host first, and a host that refuses it is asked again at the next
    // change of options or restart.
    double wanted_rate_hz = vga_frame_rate_hz;  // the option's
    double rate_hz = vga_frame_rate_hz;         // the session's
    double told_rate_hz = vga_frame_rate_hz;    // what the host was last told
    bool ask_host_for_rate = false;
    std::int64_t audio_parts_owed = 0;  // of a sample not yet sent, in audio_parts_per_sample
    std::int64_t text_frames = 0;
    xrgb_frame picture;
    int told_width = 0, told_height = 0;  // the geometry the host was last told

    // The callback may come from the host's input thread: the lock covers the
    // held keys and the callback's keystrokes, and is never held while the host is called.
    std::mutex keys_lock;
    held_keys keys;
    std::vector<key> callback_keys;
    std::array<bool, RETROK_LAST> polled_down{};  // by keycode, as the host answered this frame
    std::array<std::array<bool, pad_buttons>, pad_ports> button_held{};
    bool held_state_known = false;  // keys down when the core starts (the menu's Enter) are no presses
    std::vector<key> pressed;
    bool button_pressed = false;

    std::vector<std::int16_t> silence;
};

core_state the_core;
core_state* const state = &the_core;

void log_line(retro_log_level level, const char* text) {
    if (state->log) state->log(level, "[" LOADER_CORE_PROGRAM "] %s\n", text);
    else std::fprintf(stderr, "[" LOADER_CORE_PROGRAM "] %s\n", text);
}

std::optional<std::string> option_value(const char* key) {
    retro_variable variable{key, nullptr};
    if (state->environment && state->environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) && variable.value)
        return std::string(variable.value);
    return std::nullopt;
}

// The seed the option fixes, or the time of day when it says so or the host has no options.
std::int64_t start_time_of_day_cs() {
    if (const std::optional<std::string> value = option_value(seed_option_key)) {
        if (const std::optional<std::int64_t> seed = seed_of(*value)) return *seed;
        if (*value != time_of_day_seed) log_line(RETRO_LOG_WARN, ("seed \"" + *value + "\" is not a seed: time of day").c_str());
    }
    return live::local_time_of_day_cs();
}

// The rate the option asks for; VGA's when it says nothing that is a rate.
double option_rate_hz() {
    if (const std::optional<std::string> value = option_value(rate_option_key)) {
        if (const std::optional<double> rate = frame_rate_of(*value)) return *rate;
        log_line(RETRO_LOG_WARN, ("frame rate \"" + *value + "\" is not offered: 70 Hz").c_str());
    }
    return vga_frame_rate_hz;
}

retro_system_av_info av_info(unsigned width, unsigned height, double rate_hz) {
    retro_system_av_info info{};
    info.geometry = {width, height, max_width, max_height, static_cast<float>(aspect_ratio)};
    info.timing.fps = rate_hz;
    info.timing.sample_rate = audio_rate_hz;
    return info;
}

void set_geometry(int width, int height) {
    retro_game_geometry geometry{static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 max_width, max_height,
                                 static_cast<float>(aspect_ratio)};
    state->environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
}

void start_playing() {
    session_settings settings;
    settings.start_time_of_day_cs = start_time_of_day_cs();
    settings.frame_rate_hz = option_rate_hz();
    state->session = start_session(*program_named(LOADER_CORE_PROGRAM), settings);
    state->now = phase::playing;
    state->wanted_rate_hz = settings.frame_rate_hz;
    state->rate_hz = settings.frame_rate_hz;
    state->ask_host_for_rate = true;  // a restart may come with a rate the host has not heard of
    state->audio_parts_owed = 0;
    state->text_frames = 0;
    state->held_state_known = false;
    state->pressed.clear();
    std::lock_guard<std::mutex> guard(state->keys_lock);
    state->callback_keys.clear();
}

// Before each frame: a changed option or a restart asks the host for the
// option's rate (SET_SYSTEM_AV_INFO is for retro_run only), and the session
// goes on at whatever rate the host then knows.
void agree_rate_with_host() {
    core_state& s = *state;
    bool updated = false;
    if (s.environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) {
        s.wanted_rate_hz = option_rate_hz();
        s.ask_host_for_rate = true;
    }
    if (std::exchange(s.ask_host_for_rate, false) && s.wanted_rate_hz != s.told_rate_hz) {
        retro_system_av_info info =
            av_info(static_cast<unsigned>(s.told_width), static_cast<unsigned>(s.told_height), s.wanted_rate_hz);
        if (s.environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &info)) s.told_rate_hz = s.wanted_rate_hz;
        else log_line(RETRO_LOG_WARN, "the host refused the frame rate: its own goes on until the next change or Restart");
    }
    if (s.rate_hz == s.told_rate_hz) return;
    s.rate_hz = s.told_rate_hz;
    if (s.session) set_frame_rate(*s.session, s.rate_hz);
}

void RETRO_CALLCONV on_keyboard(bool down, unsigned keycode, std::uint32_t character, std::uint16_t modifiers) {
    try {
        std::lock_guard<std::mutex> guard(state->keys_lock);
        if (std::optional<key> k = keystroke_for_event(state->keys, down, keycode, character, modifiers))
            state->callback_keys.push_back(*k);
    } catch (...) {
        // Out of memory for one keystroke: it is lost, and nothing crosses into the host.
    }
}

bool polled_key_down(unsigned keycode) { return state->input_state(0, RETRO_DEVICE_KEYBOARD, 0, keycode) != 0; }

// The polled keyboard and pads since the last frame: keys that went down, and
// whether any button did. The host is asked first, the lock taken only to merge.
void poll_input() {
    core_state& s = *state;
    s.pressed.clear();
    s.button_pressed = false;
    const polled_keycodes poll = keycodes_to_poll();
    const bool polling = s.input_poll && s.input_state;  // a host without input: the callback's keys only
    std::uint16_t modifiers = RETROKMOD_NUMLOCK;
    if (polling) {
        s.input_poll();
        if (polled_key_down(RETROK_LSHIFT) || polled_key_down(RETROK_RSHIFT)) modifiers |= RETROKMOD_SHIFT;
        if (polled_key_down(RETROK_LCTRL) || polled_key_down(RETROK_RCTRL)) modifiers |= RETROKMOD_CTRL;
        for (int i = 0; i < poll.count; ++i) s.polled_down[poll.codes[i]] = polled_key_down(poll.codes[i]);
    }
    {
        std::lock_guard<std::mutex> guard(s.keys_lock);
        s.pressed.swap(s.callback_keys);
        for (int i = 0; polling && i < poll.count; ++i) {
            const unsigned keycode = poll.codes[i];
            const bool down = s.polled_down[keycode];
            bool& held = s.keys.held[keycode];
            const bool was_held = std::exchange(held, down || (held && !s.held_state_known));
            if (down && !was_held && s.held_state_known)
                if (std::optional<key> k = key_for_polled(keycode, modifiers)) s.pressed.push_back(*k);
        }
    }
    if (!polling) return;
    for (unsigned port = 0; port < pad_ports; ++port) {
        for (unsigned button = 0; button < pad_buttons; ++button) {
            const bool down = s.input_state(port, RETRO_DEVICE_JOYPAD, 0, button) != 0;
            const bool was_held = std::exchange(s.button_held[port][button], down);
            if (down && !was_held && s.held_state_known) s.button_pressed = true;
        }
    }
    s.held_state_known = true;
}

void send_silence() {
    core_state& s = *state;
    // This frame's share at this rate and what earlier frames left over, in integers so the count never drifts.
    s.audio_parts_owed += std::int64_t{audio_rate_hz} * 1000 * audio_parts_per_sample / rate_mhz(s.rate_hz);
    const std::int64_t count = s.audio_parts_owed / audio_parts_per_sample;
    s.audio_parts_owed -= count * audio_parts_per_sample;
    s.silence.assign(static_cast<std::size_t>(count) * 2, 0);
    if (s.audio_batch) s.audio_batch(s.silence.data(), static_cast<std::size_t>(count));
}

void run_one_frame() {
    core_state& s = *state;
    agree_rate_with_host();
    poll_input();
    if (s.now == phase::playing) {
        // A pad button is a keystroke too, for people with only a gamepad.
        if (s.button_pressed) s.pressed.push_back(space_key);
        const frame_view* frame = next_frame(*s.session, s.pressed);
        if (frame) {
            draw_xrgb(frame->screen, s.picture);
            // The text screen is 640x400: the host hears of each change of size (the DOS screen
            // before the loader's first mode change, and the closing text).
            if (s.picture.width != s.told_width || s.picture.height != s.told_height) {
                set_geometry(s.picture.width, s.picture.height);
                s.told_width = s.picture.width;
                s.told_height = s.picture.height;
            }
            if (frame->last) s.now = phase::text_screen;
        } else {
            // Over without a text screen (it cannot end otherwise, but the host must not hang).
            s.now = phase::text_screen;
        }
    } else if (s.now == phase::text_screen) {
        ++s.text_frames;
        const auto text_screen_frames = static_cast<std::int64_t>(text_screen_s * s.rate_hz + 0.5);
        if (!s.pressed.empty() || s.button_pressed || s.text_frames >= text_screen_frames) {
            s.now = phase::shutdown_asked;
            s.environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
        }
    }
    if (s.video)
        s.video(s.picture.pixels.data(), static_cast<unsigned>(s.picture.width), static_cast<unsigned>(s.picture.height),
                static_cast<std::size_t>(s.picture.width) * sizeof(std::uint32_t));
    send_silence();
}

// An exception never crosses the C ABI: it is logged and the caller decides what follows.
void log_failure() {
    try {
        throw;
    } catch (const std::exception& failure) {
        log_line(RETRO_LOG_ERROR, failure.what());
    } catch (...) {
        log_line(RETRO_LOG_ERROR, "an unknown failure");
    }
}

}  // namespace
}  // namespace loader::libretro

using namespace loader::libretro;

RETRO_API void retro_set_environment(retro_environment_t environment) {
    state->environment = environment;
    try {
        retro_log_callback logging{};
        if (environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging)) state->log = logging.log;
        bool no_game = true;
        environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
        offer_core_options(environment, LOADER_CORE_OPTION_PREFIX);
    } catch (...) {
        log_failure();
    }
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t f) { state->video = f; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t f) { state->audio_sample = f; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t f) { state->audio_batch = f; }
RETRO_API void retro_set_input_poll(retro_input_poll_t f) { state->input_poll = f; }
RETRO_API void retro_set_input_state(retro_input_state_t f) { state->input_state = f; }

RETRO_API void retro_init(void) {}
RETRO_API void retro_deinit(void) {
    state->session.reset();
    state->now = phase::idle;
}

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = LOADER_CORE_PROGRAM;
    info->library_version = LOADER_VERSION;
    info->valid_extensions = "";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    *info = av_info(static_cast<unsigned>(loader::screen_width), static_cast<unsigned>(loader::screen_height),
                    state->wanted_rate_hz);
    state->told_rate_hz = state->wanted_rate_hz;
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset(void) {
    if (state->now == phase::idle) return;
    try {
        state->session.reset();
        start_playing();
    } catch (...) {
        log_failure();
        state->session.reset();
        state->now = phase::idle;
    }
}

RETRO_API void retro_run(void) {
    if (state->now == phase::idle) return;
    try {
        run_one_frame();
    } catch (...) {
        log_failure();
        state->session.reset();
        state->now = phase::shutdown_asked;
        try {
            state->environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
        } catch (...) {
            // A host that throws even here: it has been told what failed.
        }
    }
}

// No save states: a session's stack lives on a co-thread and cannot be written out.
RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }
RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API bool retro_load_game(const retro_game_info*) {
    try {
        retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
        if (!state->environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
            log_line(RETRO_LOG_ERROR, "the host cannot take XRGB8888 frames");
            return false;
        }
        state->told_width = loader::screen_width;  // retro_get_system_av_info's base
        state->told_height = loader::screen_height;
        retro_keyboard_callback keyboard{on_keyboard};
        state->environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
        start_playing();
        return true;
    } catch (...) {
        log_failure();
        state->session.reset();
        state->now = phase::idle;
        return false;
    }
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
    state->session.reset();
    state->now = phase::idle;
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
