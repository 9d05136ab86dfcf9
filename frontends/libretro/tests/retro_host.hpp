#pragma once
// A libretro host of our own, headless: loads a core from its file, starts it
// with no content and runs it a frame at a time, with keys through the
// keyboard callback or the polled keyboard and RetroPad buttons, and keeps
// what the core handed over. libretro's callbacks carry no context, so one
// host runs at a time.
#include <libretro.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loader::retro_host {

struct frame_record {
    int width = 0;
    int height = 0;
    std::uint32_t crc = 0;                // zlib's CRC-32 of the rows' XRGB8888 bytes, pitch left out
    std::vector<std::uint32_t> pixels;    // kept only when asked
    std::size_t audio_frames = 0;         // stereo sample frames handed over during the frame
    bool duplicate = false;               // the core passed no picture
    bool other_thread_waited = false;     // thread_events_during_poll could not get through in 10 s
    bool exception_escaped = false;       // retro_run let an exception out
};

// What the user does before the next retro_run.
struct frame_input {
    struct keyboard_event {
        bool down = true;
        unsigned keycode = 0;
        std::uint32_t character = 0;
        std::uint16_t modifiers = 0;
    };
    std::vector<keyboard_event> callback_events;  // sent through the core's keyboard callback
    std::vector<unsigned> polled_keys_down;        // what input_state answers for the keyboard
    std::uint16_t buttons_down = 0;                // RetroPad 1, one bit per RETRO_DEVICE_ID_JOYPAD_*
    // Sent from another thread while the core's first input_state call for a key waits,
    // as a host with an input thread and a lock of its own may.
    std::vector<keyboard_event> thread_events_during_poll;
};

// An option as the core offered it, in whichever form.
struct option_definition {
    std::string desc;
    std::string info;      // v1 and v2
    std::string category;  // v2
    std::vector<std::string> values;
    std::string default_value;
};

// What the host says it is, before the core starts.
struct host_settings {
    std::map<std::string, std::string> options;  // what GET_VARIABLE answers
    unsigned options_version = 2;                  // GET_CORE_OPTIONS_VERSION's answer (RetroArch 1.14: 2); 0: refused
    std::string throw_from;                        // "get_variable" or "input_state": that callback throws, not a std::exception
    bool refuse_av_info = false;                   // SET_SYSTEM_AV_INFO answers false, as a host that cannot change timing
};

struct core_facts {
    retro_system_info info{};
    retro_system_av_info av{};
    bool supports_no_game = false;
    std::optional<retro_pixel_format> pixel_format;
    std::string options_form;                             // "variables", "v1" or "v2": how the core offered them
    std::map<std::string, option_definition> options;
    std::map<std::string, std::string> option_categories;  // key -> desc
    bool keyboard_callback = false;
    std::size_t serialize_size = 0;
};

class loaded_core {
public:
    // The core's file, opened and its functions found; nullptr and a reason otherwise.
    static std::unique_ptr<loaded_core> open(const std::string& path, std::string& error);
    ~loaded_core();  // stops a started core, then closes the file
    loaded_core(const loaded_core&) = delete;
    loaded_core& operator=(const loaded_core&) = delete;

    // retro_set_environment and the other callbacks, retro_init,
    // retro_load_game(NULL). options: what GET_VARIABLE answers.
    bool start(std::map<std::string, std::string> options);
    bool start_with(host_settings settings);
    // Answered by the next GET_VARIABLE, with GET_VARIABLE_UPDATE saying so once.
    void set_option(const std::string& key, const std::string& value);
    void throw_from(const std::string& where);  // as host_settings::throw_from, from now on
    void refuse_av_info(bool refuse);            // as host_settings::refuse_av_info, from now on
    frame_record run_frame(const frame_input& input = {}, bool keep_pixels = false);
    bool reset();  // false when an exception came out of retro_reset
    // Off, the host only records each frame's size (a benchmark times the core, not the CRC).
    void set_frame_checksums(bool on);
    void stop();  // retro_unload_game, retro_deinit

    const core_facts& facts() const;
    bool shutdown_asked() const;
    // The geometry changes the core asked for, as "WIDTHxHEIGHT" in order.
    const std::vector<std::string>& geometry_changes() const;
    // Each SET_SYSTEM_AV_INFO's frame rate, in order: those taken, and every one asked.
    const std::vector<double>& rate_changes() const;
    const std::vector<double>& rate_requests() const;
    bool load_exception_escaped() const;

    struct functions;
    struct state;

private:
    loaded_core() = default;
    std::unique_ptr<state> state_;
};

}  // namespace loader::retro_host
