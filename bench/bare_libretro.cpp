// A core that does nothing but hand the host one still 320x200 XRGB8888 frame
// each retro_run, with the EFHC cores' timing and silence: what RetroArch costs
// by itself, for bench/retroarch_bench.py. Its one option, bare_frame_rate,
// gives 60 Hz as the EFHC cores' Frame rate option does.
#include <libretro.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned width = 320, height = 200, audio_rate_hz = 48000;
double frame_rate_hz = 70.086;
std::int64_t rate_mhz = 70086;
retro_environment_t environment;
retro_video_refresh_t video;
retro_audio_sample_batch_t audio_batch;
retro_input_poll_t input_poll;
std::vector<std::uint32_t> frame(width * height, 0x000020a0);
std::vector<std::int16_t> silence(2 * 1024, 0);
std::int64_t frames_run = 0;

std::int64_t samples_by(std::int64_t frames) { return frames * audio_rate_hz * 1000 / rate_mhz; }

}  // namespace

RETRO_API void retro_set_environment(retro_environment_t e) {
    environment = e;
    bool no_game = true;
    e(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    static const retro_variable variables[] = {{"bare_frame_rate", "Frame rate; 70|60"}, {nullptr, nullptr}};
    e(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables));
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t f) { video = f; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t f) { audio_batch = f; }
RETRO_API void retro_set_input_poll(retro_input_poll_t f) { input_poll = f; }
RETRO_API void retro_set_input_state(retro_input_state_t) {}
RETRO_API void retro_init(void) {}
RETRO_API void retro_deinit(void) {}
RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }
RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = "bare";
    info->library_version = "1";
    info->valid_extensions = "";
}
RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    *info = {};
    info->geometry = {width, height, 640, 400, 4.0f / 3.0f};
    info->timing = {frame_rate_hz, audio_rate_hz};
}
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}
RETRO_API void retro_reset(void) {}
RETRO_API void retro_run(void) {
    input_poll();
    video(frame.data(), width, height, width * 4);
    audio_batch(silence.data(), static_cast<std::size_t>(samples_by(frames_run + 1) - samples_by(frames_run)));
    ++frames_run;
}
RETRO_API size_t retro_serialize_size(void) { return 0; }
RETRO_API bool retro_serialize(void*, size_t) { return false; }
RETRO_API bool retro_unserialize(const void*, size_t) { return false; }
RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
RETRO_API bool retro_load_game(const retro_game_info*) {
    retro_variable rate{"bare_frame_rate", nullptr};
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE, &rate) && rate.value && std::strcmp(rate.value, "60") == 0) {
        frame_rate_hz = 60;
        rate_mhz = 60000;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    return environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
}
RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {}
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }
