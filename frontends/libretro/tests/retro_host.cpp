#include "retro_host.hpp"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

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
    std::map<std::string, std::string> options;
    bool shutdown_asked = false;
    std::vector<std::string> geometry_changes;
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

bool RETRO_CALLCONV environment(unsigned command, void* data) {
    loaded_core::state& s = *current;
    switch (command) {
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
            s.facts.supports_no_game = *static_cast<const bool*>(data);
            return true;
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) s.facts.option_definitions[v->key] = v->value;
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            const auto found = s.options.find(v->key);
            if (found == s.options.end()) return false;
            v->value = found->second.c_str();
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = false;
            return true;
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

std::int16_t RETRO_CALLCONV input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    const frame_input& in = current->input;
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
    state& s = *state_;
    current = &s;
    s.options = std::move(options);
    s.facts = {};
    s.shutdown_asked = false;
    s.geometry_changes.clear();
    s.keyboard = nullptr;
    s.f.set_environment(environment);
    s.f.set_video_refresh(video_refresh);
    s.f.set_audio_sample(audio_sample);
    s.f.set_audio_sample_batch(audio_batch);
    s.f.set_input_poll(input_poll);
    s.f.set_input_state(input_state);
    s.f.init();
    s.f.get_system_info(&s.facts.info);
    s.f.get_system_av_info(&s.facts.av);
    s.facts.serialize_size = s.f.serialize_size();
    s.started = true;
    return s.f.load_game(nullptr);
}

frame_record loaded_core::run_frame(const frame_input& input, bool keep_pixels) {
    state& s = *state_;
    current = &s;
    frame_record f;
    s.frame = &f;
    s.keep_pixels = keep_pixels;
    s.input = input;
    if (s.keyboard)
        for (const frame_input::keyboard_event& e : input.callback_events) s.keyboard(e.down, e.keycode, e.character, e.modifiers);
    s.f.run();
    s.frame = nullptr;
    return f;
}

void loaded_core::reset() {
    current = state_.get();
    state_->f.reset();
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

}  // namespace loader::retro_host
