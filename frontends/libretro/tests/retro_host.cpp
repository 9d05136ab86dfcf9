#include "retro_host.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace loader::retro_host {

struct loaded_core::functions {
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    unsigned (*api_version)();
    void (*get_system_info)(retro_system_info*);
    void (*get_system_av_info)(retro_system_av_info*);
    void (*reset)();
    void (*run)();
    std::size_t (*serialize_size)();
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
};

struct loaded_core::state {
    void* library = nullptr;
    functions f{};
    bool started = false;
    core_facts facts;
    host_settings settings;
    bool options_updated = false;
    bool shutdown_asked = false;
    bool load_exception_escaped = false;
    std::vector<std::string> geometry_changes;
    std::vector<double> rate_changes;
    std::vector<double> rate_requests;
    bool polled_this_frame = false;
    std::thread other_thread;
    retro_keyboard_event_t keyboard = nullptr;
    frame_input input;
    frame_record* frame = nullptr;  // the frame being run
    bool keep_pixels = false;
    bool checksums = true;
};

namespace {

loaded_core::state* current = nullptr;

void* find_symbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void close_library(void* library) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

void RETRO_CALLCONV log_from_core(retro_log_level level, const char* format, ...) {
    if (level < RETRO_LOG_WARN) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// Not a std::exception: what a host in another language might let through.
struct host_failure {};

std::string text(const char* s) { return s ? s : ""; }

// "Label; a|b|c", as SET_VARIABLES gives it.
option_definition from_variable(const std::string& definition) {
    option_definition o;
    const std::size_t split = definition.find("; ");
    o.desc = definition.substr(0, split);
    for (std::size_t at = split + 2; at <= definition.size();) {
        const std::size_t bar = std::min(definition.find('|', at), definition.size());
        o.values.push_back(definition.substr(at, bar - at));
        at = bar + 1;
    }
    o.default_value = o.values.front();
    return o;
}

template <typename Definition>
option_definition from_definition(const Definition& d) {
    option_definition o;
    o.desc = text(d.desc);
    o.info = text(d.info);
    for (const retro_core_option_value& v : d.values) {
        if (!v.value) break;
        o.values.push_back(v.value);
    }
    o.default_value = text(d.default_value);
    return o;
}

bool RETRO_CALLCONV environment(unsigned command, void* data) {
    loaded_core::state& s = *current;
    switch (command) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
            s.facts.supports_no_game = *static_cast<const bool*>(data);
            return true;
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            if (s.settings.options_version == 0) return false;
            *static_cast<unsigned*>(data) = s.settings.options_version;
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            s.facts.options_form = "variables";
            for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) s.facts.options[v->key] = from_variable(v->value);
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
            if (s.settings.options_version < 1) return false;
            s.facts.options_form = "v1";
            for (auto* d = static_cast<const retro_core_option_definition*>(data); d->key; ++d) s.facts.options[d->key] = from_definition(*d);
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
            if (s.settings.options_version < 2) return false;
            s.facts.options_form = "v2";
            const auto* options = static_cast<const retro_core_options_v2*>(data);
            for (auto* c = options->categories; c && c->key; ++c) s.facts.option_categories[c->key] = text(c->desc);
            for (auto* d = options->definitions; d->key; ++d) {
                s.facts.options[d->key] = from_definition(*d);
                s.facts.options[d->key].category = text(d->category_key);
            }
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            if (s.settings.throw_from == "get_variable") throw host_failure{};
            auto* v = static_cast<retro_variable*>(data);
            const auto found = s.settings.options.find(v->key);
            if (found == s.settings.options.end()) return false;
            v->value = found->second.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = std::exchange(s.options_updated, false);
            return true;
        case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: {
            const auto* av = static_cast<const retro_system_av_info*>(data);
            s.rate_requests.push_back(av->timing.fps);
            if (s.settings.refuse_av_info) return false;
            s.rate_changes.push_back(av->timing.fps);
            s.facts.av = *av;
            return true;
        }
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = log_from_core;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            s.facts.pixel_format = *static_cast<const retro_pixel_format*>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
            s.keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
            s.facts.keyboard_callback = s.keyboard != nullptr;
            return true;
        case RETRO_ENVIRONMENT_SET_GEOMETRY: {
            const auto* g = static_cast<const retro_game_geometry*>(data);
            s.geometry_changes.push_back(std::to_string(g->base_width) + "x" + std::to_string(g->base_height));
            return true;
        }
        case RETRO_ENVIRONMENT_SHUTDOWN:
            s.shutdown_asked = true;
            return true;
        default:
            return false;
    }
}

void RETRO_CALLCONV video_refresh(const void* data, unsigned width, unsigned height, std::size_t pitch) {
    frame_record& f = *current->frame;
    f.width = static_cast<int>(width);
    f.height = static_cast<int>(height);
    if (!data) {
        f.duplicate = true;
        return;
    }
    if (!current->checksums) return;
    uLong crc = crc32(0, nullptr, 0);
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (current->keep_pixels) f.pixels.resize(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        const unsigned char* row = bytes + y * pitch;
        crc = crc32(crc, row, width * 4);
        if (current->keep_pixels) std::memcpy(&f.pixels[static_cast<std::size_t>(y) * width], row, width * 4);
    }
    f.crc = static_cast<std::uint32_t>(crc);
}

void RETRO_CALLCONV audio_sample(std::int16_t, std::int16_t) { ++current->frame->audio_frames; }

std::size_t RETRO_CALLCONV audio_batch(const std::int16_t*, std::size_t frames) {
    current->frame->audio_frames += frames;
    return frames;
}

void RETRO_CALLCONV input_poll() {}

// The events sent from another thread while this input_state call waits for
// them, up to a deadline: a core holding its own lock across input_state
// would make a host with an input lock of its own deadlock.
void send_from_other_thread(loaded_core::state& s) {
    std::promise<void> sent;
    std::future<void> done = sent.get_future();
    s.other_thread = std::thread([&s, sent = std::move(sent)]() mutable {
        for (const frame_input::keyboard_event& e : s.input.thread_events_during_poll)
            s.keyboard(e.down, e.keycode, e.character, e.modifiers);
        sent.set_value();
    });
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) s.frame->other_thread_waited = true;
}

std::int16_t RETRO_CALLCONV input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    loaded_core::state& s = *current;
    if (s.settings.throw_from == "input_state") throw host_failure{};
    // While the core polls the keyboard's keys (the modifiers may come first, to read the others by).
    const bool modifier = id == RETROK_LSHIFT || id == RETROK_RSHIFT || id == RETROK_LCTRL || id == RETROK_RCTRL;
    if (device == RETRO_DEVICE_KEYBOARD && !modifier && !s.polled_this_frame && s.keyboard &&
        !s.input.thread_events_during_poll.empty()) {
        s.polled_this_frame = true;
        send_from_other_thread(s);
    }
    const frame_input& in = s.input;
    if (device == RETRO_DEVICE_KEYBOARD) {
        for (unsigned k : in.polled_keys_down)
            if (k == id) return 1;
        return 0;
    }
    if (device == RETRO_DEVICE_JOYPAD && port == 0 && id < 16) return (in.buttons_down >> id) & 1;
    return 0;
}

}  // namespace

std::unique_ptr<loaded_core> loaded_core::open(const std::string& path, std::string& error) {
    std::unique_ptr<loaded_core> core(new loaded_core);
    core->state_ = std::make_unique<state>();
    state& s = *core->state_;
#ifdef _WIN32
    s.library = LoadLibraryA(path.c_str());
    if (!s.library) {
        error = "cannot load " + path + ": error " + std::to_string(GetLastError());
        return nullptr;
    }
#else
    s.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.library) {
        error = dlerror();
        return nullptr;
    }
#endif
    const auto bind = [&](auto& pointer, const char* name) {
        void* found = find_symbol(s.library, name);
        if (!found && error.empty()) error = path + " has no " + name;
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(found);
    };
    functions& f = s.f;
    bind(f.set_environment, "retro_set_environment");
    bind(f.set_video_refresh, "retro_set_video_refresh");
    bind(f.set_audio_sample, "retro_set_audio_sample");
    bind(f.set_audio_sample_batch, "retro_set_audio_sample_batch");
    bind(f.set_input_poll, "retro_set_input_poll");
    bind(f.set_input_state, "retro_set_input_state");
    bind(f.init, "retro_init");
    bind(f.deinit, "retro_deinit");
    bind(f.api_version, "retro_api_version");
    bind(f.get_system_info, "retro_get_system_info");
    bind(f.get_system_av_info, "retro_get_system_av_info");
    bind(f.reset, "retro_reset");
    bind(f.run, "retro_run");
    bind(f.serialize_size, "retro_serialize_size");
    bind(f.load_game, "retro_load_game");
    bind(f.unload_game, "retro_unload_game");
    if (!error.empty()) return nullptr;  // the destructor closes the file
    if (f.api_version() != RETRO_API_VERSION) {
        error = path + " speaks libretro API " + std::to_string(f.api_version());
        return nullptr;
    }
    return core;
}

loaded_core::~loaded_core() {
    if (!state_) return;
    stop();
    if (state_->library) close_library(state_->library);
}

bool loaded_core::start(std::map<std::string, std::string> options) {
    host_settings settings;
    settings.options = std::move(options);
    return start_with(std::move(settings));
}

bool loaded_core::start_with(host_settings settings) {
    state& s = *state_;
    current = &s;
    s.settings = std::move(settings);
    s.options_updated = false;
    s.facts = {};
    s.shutdown_asked = false;
    s.load_exception_escaped = false;
    s.geometry_changes.clear();
    s.rate_changes.clear();
    s.rate_requests.clear();
    s.keyboard = nullptr;
    s.f.set_environment(environment);
    s.f.set_video_refresh(video_refresh);
    s.f.set_audio_sample(audio_sample);
    s.f.set_audio_sample_batch(audio_batch);
    s.f.set_input_poll(input_poll);
    s.f.set_input_state(input_state);
    s.f.init();
    s.f.get_system_info(&s.facts.info);
    s.started = true;
    bool loaded = false;
    try {
        loaded = s.f.load_game(nullptr);
    } catch (...) {
        s.load_exception_escaped = true;
    }
    // As RetroArch does: the timing once the game is loaded.
    if (loaded) {
        s.f.get_system_av_info(&s.facts.av);
        s.facts.serialize_size = s.f.serialize_size();
    }
    return loaded;
}

void loaded_core::throw_from(const std::string& where) { state_->settings.throw_from = where; }
void loaded_core::refuse_av_info(bool refuse) { state_->settings.refuse_av_info = refuse; }

void loaded_core::set_option(const std::string& key, const std::string& value) {
    state_->settings.options[key] = value;
    state_->options_updated = true;
}

frame_record loaded_core::run_frame(const frame_input& input, bool keep_pixels) {
    state& s = *state_;
    current = &s;
    frame_record f;
    s.frame = &f;
    s.keep_pixels = keep_pixels;
    s.input = input;
    s.polled_this_frame = false;
    if (s.keyboard)
        for (const frame_input::keyboard_event& e : input.callback_events) s.keyboard(e.down, e.keycode, e.character, e.modifiers);
    try {
        s.f.run();
    } catch (...) {
        f.exception_escaped = true;
    }
    if (s.other_thread.joinable()) s.other_thread.join();
    s.frame = nullptr;
    return f;
}

bool loaded_core::reset() {
    current = state_.get();
    try {
        state_->f.reset();
        return true;
    } catch (...) {
        return false;
    }
}

void loaded_core::stop() {
    state& s = *state_;
    if (!s.started) return;
    current = &s;
    s.f.unload_game();
    s.f.deinit();
    s.started = false;
}

void loaded_core::set_frame_checksums(bool on) { state_->checksums = on; }

const core_facts& loaded_core::facts() const { return state_->facts; }
bool loaded_core::shutdown_asked() const { return state_->shutdown_asked; }
const std::vector<std::string>& loaded_core::geometry_changes() const { return state_->geometry_changes; }
const std::vector<double>& loaded_core::rate_changes() const { return state_->rate_changes; }
const std::vector<double>& loaded_core::rate_requests() const { return state_->rate_requests; }
bool loaded_core::load_exception_escaped() const { return state_->load_exception_escaped; }

}  // namespace loader::retro_host
