// libretro_host: runs a core headless and prints one line a frame, so two
// builds of a core (Linux, Windows under Wine) can be compared line by line.
//   libretro_host CORE [--seed N] [--frames N] [--press WHAT@FRAME]...
// WHAT is key (space through the keyboard callback), polled (space on the
// polled keyboard), button (RetroPad B) or shift (a lone Shift); it goes down
// after that frame and up after the next. Each line: FRAME WIDTHxHEIGHT CRC
// AUDIO_FRAMES; the last says at which frame the core asked to shut down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "retro_host.hpp"

namespace {

struct press {
    std::string what;
    long frame = 0;
};

int usage(const char* message) {
    std::fprintf(stderr, "libretro_host: %s\nusage: libretro_host CORE [--seed N] [--frames N] [--press key|polled|button|shift@FRAME]...\n", message);
    return 2;
}

bool parse_count(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return *text && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace loader::retro_host;
    if (argc < 2) return usage("no core given");
    const std::string core_path = argv[1];
    std::string seed = "time of day";
    long frames = 2000;
    std::vector<press> presses;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage(("no value after " + option).c_str());
        const char* value = argv[++i];
        long number = 0;
        if (option == "--seed" && parse_count(value, number)) {
            seed = value;
        } else if (option == "--frames" && parse_count(value, number)) {
            frames = number;
        } else if (option == "--press") {
            const char* at = std::strchr(value, '@');
            press p;
            if (!at || !parse_count(at + 1, p.frame)) return usage(("bad --press " + std::string(value)).c_str());
            p.what.assign(value, at);
            if (p.what != "key" && p.what != "polled" && p.what != "button" && p.what != "shift")
                return usage(("bad --press " + std::string(value)).c_str());
            presses.push_back(p);
        } else {
            return usage(("bad option " + option + " " + value).c_str());
        }
    }

    std::string error;
    const std::unique_ptr<loaded_core> core = loaded_core::open(core_path, error);
    if (!core) {
        std::fprintf(stderr, "libretro_host: %s\n", error.c_str());
        return 1;
    }
    // The core names its options when it starts: start once to learn the *_seed one.
    std::map<std::string, std::string> answers;
    if (!core->start({})) {
        std::fprintf(stderr, "libretro_host: the core does not start without content\n");
        return 1;
    }
    for (const auto& [key, definition] : core->facts().options)
        if (key.size() > 5 && key.compare(key.size() - 5, 5, "_seed") == 0) answers[key] = seed;
    core->stop();
    if (!core->start(answers)) {
        std::fprintf(stderr, "libretro_host: the core does not start without content\n");
        return 1;
    }

    long shutdown_frame = -1;
    for (long n = 0; n < frames && shutdown_frame < 0; ++n) {
        frame_input input;
        for (const press& p : presses) {
            const bool down_now = n == p.frame + 1, up_now = n == p.frame + 2;
            if (p.what == "key" && (down_now || up_now))
                input.callback_events.push_back({down_now, RETROK_SPACE, ' ', 0});
            if (p.what == "shift" && (down_now || up_now))
                input.callback_events.push_back(
                    {down_now, RETROK_LSHIFT, 0, static_cast<std::uint16_t>(down_now ? RETROKMOD_SHIFT : 0)});
            if (p.what == "polled" && down_now) input.polled_keys_down.push_back(RETROK_SPACE);
            if (p.what == "button" && down_now) input.buttons_down |= 1u << RETRO_DEVICE_ID_JOYPAD_B;
        }
        const frame_record f = core->run_frame(input);
        std::printf("%06ld %dx%d %08lx %zu\n", n, f.width, f.height, static_cast<unsigned long>(f.crc), f.audio_frames);
        if (core->shutdown_asked()) shutdown_frame = n;
    }
    if (shutdown_frame >= 0) std::printf("shutdown at %06ld\n", shutdown_frame);
    else std::printf("no shutdown\n");
    core->stop();
    return std::fflush(stdout) == 0 ? 0 : 1;
}
