// The cores through our own headless host, as RetroArch would drive them:
// every frame is the session's frame for the same seed and keys (and so
// loader-capture's), each way of pressing leads to the flash, the text screen
// and a request to shut down, and a core runs the same again after an unload,
// a reset or a reload of its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "colour.hpp"
#include "frame_hash_line.hpp"
#include "picture.hpp"
#include "program_list.hpp"
#include "retro_host.hpp"
#include "retro_keys.hpp"

#ifndef LOADER_EFHC_CORE
#error "LOADER_EFHC_CORE and LOADER_EFHC2_CORE must name the built cores"
#endif

namespace loader {
namespace {

using retro_host::frame_input;
using retro_host::frame_record;
using retro_host::loaded_core;

const char* core_file(std::string_view program) { return program == "EFHC" ? LOADER_EFHC_CORE : LOADER_EFHC2_CORE; }
std::string seed_key(std::string_view program) { return program == "EFHC" ? "efhc_seed" : "efhc2_seed"; }

std::unique_ptr<loaded_core> open_core(std::string_view program) {
    std::string error;
    std::unique_ptr<loaded_core> core = loaded_core::open(core_file(program), error);
    EXPECT_TRUE(core) << error;
    return core;
}

// What the user does after frame n (seen before the run that makes frame n + 1; -1: before the first).
using input_after = std::function<frame_input(std::int64_t n)>;

struct core_run {
    std::vector<frame_record> frames;
    std::int64_t text_frame = -1;      // the first 640x400 frame after the graphics screen (the closing lines come)
    std::int64_t shutdown_frame = -1;  // the frame whose run asked to shut down
};

core_run run_core(loaded_core& core, const input_after& input, std::int64_t most_frames, bool keep_pixels = false) {
    core_run run;
    bool graphics_seen = false;
    for (std::int64_t n = 0; n < most_frames && run.shutdown_frame < 0; ++n) {
        run.frames.push_back(core.run_frame(input ? input(n - 1) : frame_input{}, keep_pixels));
        const frame_record& f = run.frames.back();
        graphics_seen = graphics_seen || f.width == screen_width;
        if (graphics_seen && run.text_frame < 0 && f.width == encoders::text_picture_width) run.text_frame = n;
        if (core.shutdown_asked()) run.shutdown_frame = n;
    }
    return run;
}

core_run start_and_run(loaded_core& core, std::string_view program, const std::string& seed, const input_after& input,
                       std::int64_t most_frames, bool keep_pixels = false) {
    EXPECT_TRUE(core.start({{seed_key(program), seed}}));
    return run_core(core, input, most_frames, keep_pixels);
}

frame_input space_by_callback() { return {{{true, RETROK_SPACE, ' ', 0}, {false, RETROK_SPACE, ' ', 0}}, {}, 0}; }

input_after space_after(std::int64_t frame) {
    return [frame](std::int64_t n) { return n == frame ? space_by_callback() : frame_input{}; };
}

// The session's own frames, converted as a viewer sees them, and their hash-log lines.
struct reference_run {
    std::vector<std::vector<std::uint32_t>> pictures;
    std::vector<int> widths;
    std::int64_t text_frame = -1;   // as core_run's
    std::int64_t last_frame = -1;   // the text screen with the closing lines, whole
    std::string hash_log;
    std::int64_t key_time_ns = 0;
};

reference_run session_frames(std::string_view program, std::int64_t seed, std::int64_t space_after_frame) {
    reference_run ref;
    session_settings settings;
    settings.start_time_of_day_cs = seed;
    const session_handle s = start_session(*program_named(program), settings);
    std::vector<key> pressed;
    while (const frame_view* f = next_frame(*s, pressed)) {
        const encoders::picture p = encoders::picture_of(f->screen);
        std::vector<std::uint32_t> xrgb(p.indices.size());
        for (std::size_t i = 0; i < xrgb.size(); ++i) xrgb[i] = p.colours[p.indices[i]];
        ref.pictures.push_back(std::move(xrgb));
        ref.widths.push_back(p.width);
        if (ref.text_frame < 0 && f->number > 0 && p.width == encoders::text_picture_width) ref.text_frame = f->number;
        ref.last_frame = f->number;
        ref.hash_log += hash_line(*f);
        pressed.clear();
        if (f->number == space_after_frame) {
            pressed.push_back(space_key);
            ref.key_time_ns = f->time_ns;
        }
    }
    return ref;
}

#ifdef LOADER_CAPTURE_BINARY
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
#endif

struct seeded_run {
    const char* program;
    std::int64_t seed;
    std::int64_t space_after_frame;
    std::vector<std::string> geometry_changes;
};
// EFHC's frame 0 is the DOS text screen, before its first mode change.
const seeded_run seeded_runs[] = {{"EFHC", 1, 560, {"640x400", "320x200", "640x400"}},
                                  {"EFHC2", 7, 420, {"640x400"}}};

TEST(LibretroCore, HandsOverTheSessionsFramesAndThenAsksToShutDown) {
    for (const seeded_run& r : seeded_runs) {
        SCOPED_TRACE(r.program);
        const reference_run ref = session_frames(r.program, r.seed, r.space_after_frame);
        const auto core = open_core(r.program);
        const std::int64_t last_frame = ref.last_frame;
        // The space, then on the text screen a key 30 frames on.
        const core_run run = start_and_run(*core, r.program, std::to_string(r.seed), [&](std::int64_t n) {
            return n == r.space_after_frame || n == last_frame + 30 ? space_by_callback() : frame_input{};
        }, 5000, true);
        ASSERT_EQ(run.text_frame, ref.text_frame);
        ASSERT_GT(static_cast<std::int64_t>(run.frames.size()), last_frame);
        for (std::int64_t n = 0; n <= last_frame; ++n) {
            const frame_record& f = run.frames[static_cast<std::size_t>(n)];
            ASSERT_EQ(f.width, ref.widths[static_cast<std::size_t>(n)]) << "frame " << n;
            ASSERT_TRUE(f.pixels == ref.pictures[static_cast<std::size_t>(n)]) << "frame " << n << " differs";
        }
        EXPECT_EQ(run.shutdown_frame, last_frame + 31);
        EXPECT_EQ(core->geometry_changes(), r.geometry_changes);
        // The text screen stays up until the host closes the core.
        EXPECT_EQ(run.frames.back().crc, run.frames[static_cast<std::size_t>(last_frame)].crc);
    }
}

// The reference above is loader-capture's run: the same seed with the key at
// the virtual time of the frame it came after gives the same hash log.
#ifdef LOADER_CAPTURE_BINARY
TEST(LibretroCore, SessionFramesAreLoaderCapturesForTheSameSeedAndKey) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("libretro_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const seeded_run& r : seeded_runs) {
        const reference_run ref = session_frames(r.program, r.seed, r.space_after_frame);
        const std::filesystem::path log = folder / (std::string(r.program) + ".hashlog");
        char key_time[64];
        std::snprintf(key_time, sizeof key_time, "%lld.%09lld", static_cast<long long>(ref.key_time_ns / 1'000'000'000),
                      static_cast<long long>(ref.key_time_ns % 1'000'000'000));
        const std::string command = std::string(LOADER_CAPTURE_BINARY) + " " + r.program + " --quiet --seed " +
                                    std::to_string(r.seed) + " --keys space@" + key_time + " --hash-log " + log.string() + " >" + (folder / "stdout.txt").string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(read_file(log), ref.hash_log) << r.program;
    }
    std::filesystem::remove_all(folder);
}
#endif

// After frame 100 the first press; on the text screen the second, 20 frames after it appears.
struct press_case {
    const char* name;
    frame_input press;
};

TEST(LibretroCore, AKeyTheKeyboardPollOrAButtonEndsItALoneModifierDoesNot) {
    const press_case cases[] = {
        {"keyboard callback", space_by_callback()},
        {"polled keyboard", {{}, {RETROK_x}, 0}},
        {"RetroPad B", {{}, {}, 1u << RETRO_DEVICE_ID_JOYPAD_B}},
        {"RetroPad Start", {{}, {}, 1u << RETRO_DEVICE_ID_JOYPAD_START}},
    };
    for (const loader_program& program : all_programs()) {
        const auto core = open_core(program.name);
        for (const press_case& c : cases) {
            SCOPED_TRACE(std::string(program.name) + ", " + c.name);
            std::int64_t text_frame = -1;
            core_run run;
            ASSERT_TRUE(core->start({{seed_key(program.name), "3"}}));
            for (std::int64_t n = 0; n < 2000 && run.shutdown_frame < 0; ++n) {
                const bool press_now = n == 101 || (text_frame >= 0 && n == text_frame + 21);
                run.frames.push_back(core->run_frame(press_now ? c.press : frame_input{}));
                if (text_frame < 0 && n > 101 && run.frames.back().width == encoders::text_picture_width) text_frame = n;
                if (core->shutdown_asked()) run.shutdown_frame = n;
            }
            core->stop();
            ASSERT_GT(text_frame, 101 + 50) << "the flash comes first";
            EXPECT_LT(text_frame, 101 + 90);
            EXPECT_EQ(run.shutdown_frame, text_frame + 21);
        }
        // Shift alone and a key held since the core started (Enter from the menu) are no keystrokes.
        const core_run quiet = start_and_run(*core, program.name, "3", [](std::int64_t n) {
            frame_input in;
            if (n == 100) in.callback_events = {{true, RETROK_LSHIFT, 0, RETROKMOD_SHIFT}, {false, RETROK_LSHIFT, 0, 0}};
            if (n == 200) in.polled_keys_down = {RETROK_RCTRL};
            if (n < 300) in.polled_keys_down.push_back(RETROK_RETURN);
            if (n < 300) in.buttons_down = 1u << RETRO_DEVICE_ID_JOYPAD_A;
            return in;
        }, 600);
        core->stop();
        EXPECT_EQ(quiet.text_frame, -1) << program.name;
        EXPECT_EQ(quiet.shutdown_frame, -1) << program.name;
    }
}

TEST(LibretroCore, TheTextScreenAsksToShutDownByItselfAfterTenSeconds) {
    const auto core = open_core("EFHC2");
    const core_run run = start_and_run(*core, "EFHC2", "7", space_after(100), 3000);
    const std::int64_t last_frame = session_frames("EFHC2", 7, 100).last_frame;
    EXPECT_EQ(run.shutdown_frame - last_frame, 701);  // 10 s at 70.086 frames a second
}

TEST(LibretroCore, TellsTheHostWhatItIsAndWhatItNeeds) {
    for (const loader_program& program : all_programs()) {
        SCOPED_TRACE(program.name);
        const auto core = open_core(program.name);
        const core_run run = start_and_run(*core, program.name, "time of day", {}, 701);
        const retro_host::core_facts& facts = core->facts();
        EXPECT_EQ(std::string(facts.info.library_name), program.name);
        EXPECT_EQ(std::string(facts.info.valid_extensions), "");
        EXPECT_TRUE(facts.supports_no_game);
        EXPECT_EQ(facts.av.geometry.base_width, 320u);
        EXPECT_EQ(facts.av.geometry.base_height, 200u);
        EXPECT_EQ(facts.av.geometry.max_width, 640u);
        EXPECT_EQ(facts.av.geometry.max_height, 400u);
        EXPECT_FLOAT_EQ(facts.av.geometry.aspect_ratio, 4.0f / 3.0f);
        EXPECT_DOUBLE_EQ(facts.av.timing.fps, 70.086);
        EXPECT_DOUBLE_EQ(facts.av.timing.sample_rate, 48000);
        EXPECT_EQ(facts.pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
        EXPECT_TRUE(facts.keyboard_callback);
        EXPECT_EQ(facts.serialize_size, 0u);
        const std::string definition = facts.option_definitions.at(seed_key(program.name));
        EXPECT_EQ(definition.rfind("Seed; time of day|0|1|2|", 0), 0u) << definition;
        // Silence at the rate it declared, to the sample over 10 s of frames.
        std::size_t samples = 0;
        for (const frame_record& f : run.frames) samples += f.audio_frames;
        EXPECT_EQ(samples, static_cast<std::size_t>(std::uint64_t{701} * 48000 * 1000 / 70086));
    }
}

std::vector<std::uint32_t> crcs(const core_run& run) {
    std::vector<std::uint32_t> out;
    for (const frame_record& f : run.frames) out.push_back(f.crc);
    return out;
}

TEST(LibretroCore, RunsTheSameAgainAfterUnloadResetAndReload) {
    for (const loader_program& program : all_programs()) {
        SCOPED_TRACE(program.name);
        auto core = open_core(program.name);
        const auto first = crcs(start_and_run(*core, program.name, "5", space_after(300), 500));
        core->stop();
        EXPECT_EQ(crcs(start_and_run(*core, program.name, "5", space_after(300), 500)), first) << "a second load";
        core->reset();
        EXPECT_EQ(crcs(run_core(*core, space_after(300), 500)), first) << "after a reset";
        // Stopped mid-run, the file closed and opened again.
        core.reset();
        core = open_core(program.name);
        EXPECT_EQ(crcs(start_and_run(*core, program.name, "5", space_after(300), 500)), first) << "after a reload";
        EXPECT_NE(crcs(start_and_run(*core, program.name, "6", space_after(300), 500)), first) << "another seed";
    }
}

TEST(LibretroCore, BothCoresLoadedInOneProcessKeepTheirOwnFrames) {
    const auto efhc = open_core("EFHC");
    const auto alone = crcs(start_and_run(*efhc, "EFHC", "1", {}, 200));
    efhc->stop();
    const auto efhc2 = open_core("EFHC2");
    start_and_run(*efhc2, "EFHC2", "1", {}, 200);
    EXPECT_EQ(crcs(start_and_run(*efhc, "EFHC", "1", {}, 200)), alone);
}

// The keys as the window makes them, from libretro's keycodes.
TEST(RetroKeys, MakeTheWindowsKeystrokes) {
    struct callback_case {
        unsigned keycode;
        std::uint32_t character;
        std::uint16_t modifiers;
        std::optional<key> expected;
    };
    const callback_case callback_cases[] = {
        {RETROK_a, 'a', 0, character_key('a')},
        {RETROK_a, 'A', RETROKMOD_SHIFT, character_key('A')},
        {RETROK_c, 3, RETROKMOD_CTRL, character_key('c')},          // Ctrl+C is a keystroke like any other
        {RETROK_e, 0xE9, 0, character_key('e')},                     // é: the key's US character
        {RETROK_2, '"', RETROKMOD_SHIFT, character_key('"')},
        {RETROK_RETURN, '\r', 0, enter_key},
        {RETROK_KP_ENTER, 0, 0, enter_key},
        {RETROK_ESCAPE, 27, 0, escape_key},
        {RETROK_F5, 0, 0, function_key(5)},
        {RETROK_F12, 0, 0, function_key(12)},
        {RETROK_LEFT, 0, 0, extended_key(scan_code::left)},
        {RETROK_KP8, 0, 0, extended_key(scan_code::up)},             // Num Lock off: the arrow printed on it
        {RETROK_KP8, '8', RETROKMOD_NUMLOCK, character_key('8')},
        {RETROK_LSHIFT, 0, RETROKMOD_SHIFT, modifier_key()},
        {RETROK_RALT, 0, RETROKMOD_ALT, modifier_key()},
        {RETROK_LSUPER, 0, 0, modifier_key()},
        {RETROK_PAUSE, 0, 0, modifier_key()},
        {RETROK_PAUSE, 0, RETROKMOD_CTRL, ctrl_break_key()},
        {RETROK_BREAK, 0, RETROKMOD_CTRL, ctrl_break_key()},
        {RETROK_SCROLLOCK, 0, RETROKMOD_CTRL, ctrl_break_key()},
        {RETROK_UNKNOWN, 0, 0, std::nullopt},
        {RETROK_F15, 0, 0, std::nullopt},
    };
    for (const callback_case& c : callback_cases)
        EXPECT_EQ(libretro::key_for_callback(c.keycode, c.character, c.modifiers), c.expected) << "keycode " << c.keycode;

    EXPECT_EQ(libretro::key_for_polled(RETROK_q, RETROKMOD_NUMLOCK), character_key('q'));
    EXPECT_EQ(libretro::key_for_polled(RETROK_q, RETROKMOD_NUMLOCK | RETROKMOD_SHIFT), character_key('Q'));
    EXPECT_EQ(libretro::key_for_polled(RETROK_KP8, RETROKMOD_NUMLOCK), character_key('8'));
    EXPECT_EQ(libretro::key_for_polled(RETROK_PAUSE, RETROKMOD_NUMLOCK | RETROKMOD_CTRL), ctrl_break_key());
    // Everything polled means something.
    const libretro::polled_keycodes poll = libretro::keycodes_to_poll();
    for (int i = 0; i < poll.count; ++i)
        EXPECT_TRUE(libretro::key_for_polled(poll.codes[i], RETROKMOD_NUMLOCK).has_value()) << "keycode " << poll.codes[i];
}

}  // namespace
}  // namespace loader
