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
#include <algorithm>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "colour.hpp"
#include "frame_hash_line.hpp"
#include "picture.hpp"
#include "program_list.hpp"
#include "retro_host.hpp"
#include "retro_keys.hpp"
#include "retro_options.hpp"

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
std::string rate_key(std::string_view program) { return program == "EFHC" ? "efhc_frame_rate" : "efhc2_frame_rate"; }
const char* rate_value(double rate_hz) { return rate_hz == 60 ? libretro::rate_60_value : libretro::rate_70_value; }
constexpr double frame_rates_hz[] = {vga_frame_rate_hz, 60};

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
                       std::int64_t most_frames, bool keep_pixels = false, double rate_hz = vga_frame_rate_hz) {
    EXPECT_TRUE(core.start({{seed_key(program), seed}, {rate_key(program), rate_value(rate_hz)}}));
    return run_core(core, input, most_frames, keep_pixels);
}

frame_input space_by_callback() { return {{{true, RETROK_SPACE, ' ', 0}, {false, RETROK_SPACE, ' ', 0}}, {}, 0, {}}; }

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

reference_run session_frames(std::string_view program, std::int64_t seed, std::int64_t space_after_frame,
                             double rate_hz = vga_frame_rate_hz) {
    reference_run ref;
    session_settings settings;
    settings.start_time_of_day_cs = seed;
    settings.frame_rate_hz = rate_hz;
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
      for (const double rate_hz : frame_rates_hz) {
        SCOPED_TRACE(std::string(r.program) + " at " + rate_value(rate_hz));
        const reference_run ref = session_frames(r.program, r.seed, r.space_after_frame, rate_hz);
        const auto core = open_core(r.program);
        const std::int64_t last_frame = ref.last_frame;
        // The space, then on the text screen a key 30 frames on.
        const core_run run = start_and_run(*core, r.program, std::to_string(r.seed), [&](std::int64_t n) {
            return n == r.space_after_frame || n == last_frame + 30 ? space_by_callback() : frame_input{};
        }, 5000, true, rate_hz);
        EXPECT_DOUBLE_EQ(core->facts().av.timing.fps, rate_hz);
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
        EXPECT_TRUE(core->rate_changes().empty());
      }
    }
}

// The reference above is loader-capture's run: the same seed with the key at
// the virtual time of the frame it came after gives the same hash log.
#ifdef LOADER_CAPTURE_BINARY
TEST(LibretroCore, SessionFramesAreLoaderCapturesForTheSameSeedAndKey) {
    // Quoted for the shell: the build folder's name or TMPDIR may hold spaces.
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("libretro_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const seeded_run& r : seeded_runs) {
      for (const double rate_hz : frame_rates_hz) {
        const reference_run ref = session_frames(r.program, r.seed, r.space_after_frame, rate_hz);
        const std::filesystem::path log = folder / (std::string(r.program) + ".hashlog");
        char key_time[64];
        std::snprintf(key_time, sizeof key_time, "%lld.%09lld", static_cast<long long>(ref.key_time_ns / 1'000'000'000),
                      static_cast<long long>(ref.key_time_ns % 1'000'000'000));
        const std::string command = quoted(LOADER_CAPTURE_BINARY) + " " + r.program + " --quiet --seed " +
                                    std::to_string(r.seed) + " --keys space@" + key_time + " --rate " + (rate_hz == 60 ? "60" : "70.086") +
                                    " --hash-log " + quoted(log.string()) + " >" + quoted((folder / "stdout.txt").string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(read_file(log), ref.hash_log) << command;
      }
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
        {"polled keyboard", {{}, {RETROK_x}, 0, {}}},
        {"RetroPad B", {{}, {}, 1u << RETRO_DEVICE_ID_JOYPAD_B, {}}},
        {"RetroPad Start", {{}, {}, 1u << RETRO_DEVICE_ID_JOYPAD_START, {}}},
        // An input method's character, Windows' WM_CHAR: keycode 0 and no release.
        {"a character alone", {{{true, RETROK_UNKNOWN, 'a', 0}}, {}, 0, {}}},
        // A host whose input thread sends it while holding its own lock, which input_state takes.
        {"keyboard callback from the host's input thread", {{}, {}, 0, space_by_callback().callback_events}},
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
                ASSERT_FALSE(run.frames.back().other_thread_waited) << "the core holds its lock while calling input_state";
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
    for (const double rate_hz : frame_rates_hz) {
        const core_run run = start_and_run(*core, "EFHC2", "7", space_after(100), 3000, false, rate_hz);
        const std::int64_t last_frame = session_frames("EFHC2", 7, 100, rate_hz).last_frame;
        EXPECT_EQ(run.shutdown_frame - last_frame, rate_hz == 60 ? 600 : 701) << "10 s at " << rate_value(rate_hz);
    }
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

// The CRCs of a session's first frames at a rate as the host computes them
// (from frame crcs_from on; 0 before), with space pressed after frame
// key_after_frame, and each frame's time.
struct frame_crcs {
    std::vector<std::uint32_t> crcs;
    std::vector<std::int64_t> times_ns;
};

frame_crcs session_crcs(std::string_view program, std::int64_t seed, double rate_hz, std::int64_t key_after_frame,
                        std::int64_t most_frames, std::int64_t crcs_from = 0) {
    session_settings settings;
    settings.start_time_of_day_cs = seed;
    settings.frame_rate_hz = rate_hz;
    const session_handle s = start_session(*program_named(program), settings);
    frame_crcs out;
    std::vector<key> pressed;
    while (static_cast<std::int64_t>(out.crcs.size()) < most_frames) {
        const frame_view* f = next_frame(*s, pressed);
        if (!f) break;
        out.times_ns.push_back(f->time_ns);
        pressed.clear();
        if (f->number == key_after_frame) pressed.push_back(space_key);
        if (f->number < crcs_from) {
            out.crcs.push_back(0);
            continue;
        }
        const encoders::picture p = encoders::picture_of(f->screen);
        std::vector<std::uint32_t> xrgb(p.indices.size());
        for (std::size_t i = 0; i < xrgb.size(); ++i) xrgb[i] = p.colours[p.indices[i]];
        out.crcs.push_back(static_cast<std::uint32_t>(
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(xrgb.data()), static_cast<uInt>(xrgb.size() * 4))));
    }
    return out;
}

// The option changed while running: the frames go on as loader-capture's at
// the new rate from its first frame after the change, the host is told the new
// timing, and the silence keeps the new rate's exact count.
TEST(LibretroCore, AFrameRateChangedWhileRunningGoesOnAtTheNewRate) {
    struct change {
        double from_hz, to_hz;
        std::int64_t after_frame;
    };
    const change changes[] = {{vga_frame_rate_hz, 60, 300}, {60, vga_frame_rate_hz, 250}};
    constexpr std::int64_t key_frames_later = 20;
    for (const loader_program& program : all_programs()) {
        const auto core = open_core(program.name);
        for (const change& c : changes) {
            SCOPED_TRACE(std::string(program.name) + ": " + rate_value(c.from_hz) + " to " + rate_value(c.to_hz));
            const core_run run = start_and_run(*core, program.name, "2", [&](std::int64_t n) {
                if (n == c.after_frame) core->set_option(rate_key(program.name), rate_value(c.to_hz));
                return n == c.after_frame + key_frames_later ? space_by_callback() : frame_input{};
            }, 3000, false, c.from_hz);
            ASSERT_GT(run.shutdown_frame, 0);
            EXPECT_EQ(core->rate_changes(), std::vector<double>{c.to_hz});
            EXPECT_DOUBLE_EQ(core->facts().av.timing.fps, c.to_hz);

            const std::size_t switched = static_cast<std::size_t>(c.after_frame) + 1;
            const frame_crcs before = session_crcs(program.name, 2, c.from_hz, -1, c.after_frame + 1);
            // The new rate's first frame after the last one shown at the old rate.
            const frame_crcs grid = session_crcs(program.name, 2, c.to_hz, -1, 2 * c.after_frame, 2 * c.after_frame);
            const auto first = std::upper_bound(grid.times_ns.begin(), grid.times_ns.end(), before.times_ns.back());
            ASSERT_NE(first, grid.times_ns.end());
            const std::int64_t m = first - grid.times_ns.begin();
            const frame_crcs after = session_crcs(program.name, 2, c.to_hz, m + key_frames_later - 1, m + 2000, m);
            const std::vector<std::uint32_t> seen = crcs(run);
            // The core's last frames are the text screen held until the host closes it.
            const std::size_t compared = std::min(seen.size() - switched, after.crcs.size() - static_cast<std::size_t>(m));
            ASSERT_GT(compared, 50u);
            EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(switched), before.crcs.begin()));
            EXPECT_TRUE(std::equal(seen.begin() + static_cast<std::ptrdiff_t>(switched),
                                   seen.begin() + static_cast<std::ptrdiff_t>(switched + compared), after.crcs.begin() + m));

            // 64 bits: the count times 48000 * 1000 does not fit armhf's size_t.
            std::uint64_t samples = 0;
            const std::uint64_t counted = 600;  // frames at the new rate
            for (std::size_t n = switched; n < switched + counted; ++n) samples += run.frames[n].audio_frames;
            EXPECT_EQ(samples, c.to_hz == 60 ? counted * 800 : counted * 48000 * 1000 / 70086);
            core->stop();
        }
    }
}

// The silence a rate's frames hold, exactly, from a start at that rate.
std::uint64_t samples_in(std::uint64_t frames, double rate_hz) {
    return rate_hz == 60 ? frames * 800 : frames * 48000 * 1000 / 70086;
}

std::uint64_t audio_of(const core_run& run, std::size_t from, std::size_t to) {
    std::uint64_t samples = 0;  // 64 bits: armhf's size_t is 32
    for (std::size_t n = from; n < to; ++n) samples += run.frames[n].audio_frames;
    return samples;
}

// The rate the host paces at is always the session's: the option changed and
// then Restart (RetroArch's order when the change waits for it) tells the
// host; a host that refuses is asked again at the next restart, and the
// session keeps the host's rate meanwhile, frame for frame a run at that rate.
TEST(LibretroCore, TheHostAlwaysPacesAtTheSessionsRate) {
    constexpr std::int64_t frames = 150;
    for (const loader_program& program : all_programs()) {
        const auto core = open_core(program.name);
        const std::string name(program.name);
        const auto run_at = [&](double rate_hz, const char* what) {
            SCOPED_TRACE(name + ", " + what);
            const core_run run = run_core(*core, {}, frames);
            EXPECT_EQ(crcs(run), session_crcs(program.name, 2, rate_hz, -1, frames).crcs);
            EXPECT_DOUBLE_EQ(core->facts().av.timing.fps, rate_hz);
            EXPECT_EQ(audio_of(run, 0, frames), samples_in(frames, rate_hz));
        };
        for (const double from_hz : frame_rates_hz) {
            const double to_hz = from_hz == 60 ? vga_frame_rate_hz : 60;
            ASSERT_TRUE(core->start({{seed_key(program.name), "2"}, {rate_key(program.name), rate_value(from_hz)}}));
            core->run_frame();
            core->set_option(rate_key(program.name), rate_value(to_hz));
            core->reset();
            run_at(to_hz, "changed, then Restart");
            EXPECT_EQ(core->rate_changes(), std::vector<double>{to_hz});
            core->stop();
        }

        retro_host::host_settings refusing;
        refusing.options = {{seed_key(program.name), "2"}, {rate_key(program.name), rate_value(vga_frame_rate_hz)}};
        refusing.refuse_av_info = true;
        ASSERT_TRUE(core->start_with(refusing));
        core->set_option(rate_key(program.name), rate_value(60));
        run_at(vga_frame_rate_hz, "refused while running");
        EXPECT_EQ(core->rate_requests().size(), 1u) << "asked once, not at every frame";
        core->reset();
        run_at(vga_frame_rate_hz, "refused at Restart");
        EXPECT_EQ(core->rate_requests().size(), 2u);
        core->refuse_av_info(false);
        core->reset();
        run_at(60, "taken at the next Restart");
        EXPECT_EQ(core->rate_changes(), std::vector<double>{60});
        core->stop();
    }
}

// The option flipped at every frame: each rate's frames still hold its exact
// share of the silence (684.88 a frame at 70.086 Hz, 800 at 60 Hz).
TEST(LibretroCore, SilenceKeepsItsFractionAcrossChangesOfRate) {
    const auto core = open_core("EFHC2");
    ASSERT_TRUE(core->start({{seed_key("EFHC2"), "4"}}));
    std::uint64_t samples_at_70 = 0, samples_at_60 = 0, frames_at_70 = 0, frames_at_60 = 0;
    for (int n = 0; n < 1000; ++n) {
        core->set_option(rate_key("EFHC2"), rate_value(n % 2 ? 60 : vga_frame_rate_hz));
        const std::size_t audio = core->run_frame().audio_frames;
        const bool at_60 = core->facts().av.timing.fps == 60;
        (at_60 ? samples_at_60 : samples_at_70) += audio;
        ++(at_60 ? frames_at_60 : frames_at_70);
    }
    EXPECT_EQ(frames_at_60, 500u);
    EXPECT_EQ(samples_at_60, samples_in(frames_at_60, 60));
    EXPECT_EQ(samples_at_70, samples_in(frames_at_70, vga_frame_rate_hz));
}

// RetroArch 1.14 takes options v2; older hosts v1 or only the old variables.
// In each form the same keys, values and defaults, and the core reads them back.
TEST(LibretroCore, OffersItsOptionsInTheNewestFormTheHostTakes) {
    struct form_case {
        unsigned host_version;
        const char* form;
    };
    const form_case forms[] = {{2, "v2"}, {1, "v1"}, {0, "variables"}};
    for (const loader_program& program : all_programs()) {
        const auto core = open_core(program.name);
        std::vector<std::uint32_t> first_form_frames;
        for (const form_case& f : forms) {
            SCOPED_TRACE(std::string(program.name) + " " + f.form);
            retro_host::host_settings host;
            host.options_version = f.host_version;
            host.options = {{seed_key(program.name), "3"}, {rate_key(program.name), libretro::rate_60_value}};
            ASSERT_TRUE(core->start_with(host));
            const retro_host::core_facts& facts = core->facts();
            EXPECT_EQ(facts.options_form, f.form);
            ASSERT_EQ(facts.options.size(), 2u);
            const retro_host::option_definition& seed = facts.options.at(seed_key(program.name));
            const retro_host::option_definition& rate = facts.options.at(rate_key(program.name));
            EXPECT_EQ(seed.desc, "Seed");
            EXPECT_EQ(rate.desc, "Frame rate");
            EXPECT_EQ(rate.values, (std::vector<std::string>{"70 Hz (as on VGA)", "60 Hz (smooth on 60 Hz screens)"}));
            EXPECT_EQ(rate.default_value, "70 Hz (as on VGA)");
            EXPECT_EQ(seed.default_value, "time of day");
            ASSERT_GT(seed.values.size(), 100u);
            EXPECT_LT(seed.values.size(), std::size_t{RETRO_NUM_CORE_OPTION_VALUES_MAX} * (f.host_version > 0 ? 1 : 10));
            EXPECT_EQ((std::vector<std::string>(seed.values.begin(), seed.values.begin() + 3)),
                      (std::vector<std::string>{"time of day", "0", "1"}));
            const bool infos = f.host_version > 0, category = f.host_version > 1;
            for (const auto& [key, o] : facts.options) {
                EXPECT_EQ(!o.info.empty(), infos) << key;
                EXPECT_EQ(o.category, category ? "loader" : "") << key;
            }
            if (category) {
                EXPECT_EQ(facts.option_categories.at("loader"), "Loader");
            }
            EXPECT_DOUBLE_EQ(facts.av.timing.fps, 60);
            const std::vector<std::uint32_t> frames = crcs(run_core(*core, {}, 100));
            if (first_form_frames.empty()) first_form_frames = frames;
            EXPECT_EQ(frames, first_form_frames) << "the seed read back";
            core->stop();
        }
    }
}

// Whatever the host's callbacks throw, nothing comes back out through the C ABI.
TEST(LibretroCore, NoExceptionCrossesIntoTheHost) {
    const auto core = open_core("EFHC");
    retro_host::host_settings throwing;
    throwing.throw_from = "get_variable";
    EXPECT_FALSE(core->start_with(throwing)) << "retro_load_game";
    EXPECT_FALSE(core->load_exception_escaped()) << "retro_load_game";
    core->stop();

    ASSERT_TRUE(core->start({}));
    core->run_frame();
    core->throw_from("input_state");
    const frame_record f = core->run_frame();
    EXPECT_FALSE(f.exception_escaped) << "retro_run";
    EXPECT_TRUE(core->shutdown_asked()) << "retro_run";
    core->stop();

    ASSERT_TRUE(core->start({}));
    core->throw_from("get_variable");
    EXPECT_TRUE(core->reset()) << "retro_reset";
    EXPECT_EQ(core->run_frame().width, 0) << "after a failed reset the core stands still";
    core->stop();
}

// The callback's events as keystrokes: character-only events (keycode 0) hold
// nothing, and a character that follows its own keydown counts once.
TEST(RetroKeys, CallbackEventsMakeEachKeystrokeOnce) {
    struct event {
        bool down;
        unsigned keycode;
        std::uint32_t character;
        std::uint16_t modifiers;
    };
    struct sequence_case {
        const char* name;
        std::vector<event> events;
        std::vector<key> keystrokes;
    };
    const sequence_case cases[] = {
        {"characters alone", {{true, 0, 'a', 0}, {true, 0, 'b', 0}}, {character_key('a'), character_key('b')}},
        {"a keydown, then its character (WM_KEYDOWN, WM_CHAR)",
         {{true, RETROK_a, 0, 0}, {true, 0, 'a', 0}, {false, RETROK_a, 0, 0}, {true, 0, 'b', 0}},
         {character_key('a'), character_key('b')}},
        {"a keydown with its character, then an input method's",
         {{true, RETROK_a, 'a', 0}, {true, 0, 'b', 0}}, {character_key('a'), character_key('b')}},
        {"auto-repeat with its characters",
         {{true, RETROK_x, 0, 0}, {true, 0, 'x', 0}, {true, RETROK_x, 0, 0}, {true, 0, 'x', 0}, {false, RETROK_x, 0, 0}},
         {character_key('x')}},
        {"Shift, then a character", {{true, RETROK_LSHIFT, 0, RETROKMOD_SHIFT}, {true, 0, 'A', RETROKMOD_SHIFT}},
         {modifier_key(), character_key('A')}},
        {"a release of keycode 0", {{false, 0, 0, 0}, {true, 0, 'q', 0}}, {character_key('q')}},
        {"a keycode past the last", {{true, RETROK_LAST, 'z', 0}}, {}},
    };
    for (const sequence_case& c : cases) {
        libretro::held_keys held;
        std::vector<key> made;
        for (const event& e : c.events)
            if (std::optional<key> k = libretro::keystroke_for_event(held, e.down, e.keycode, e.character, e.modifiers))
                made.push_back(*k);
        EXPECT_EQ(made, c.keystrokes) << c.name;
    }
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
