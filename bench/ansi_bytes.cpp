// Bytes a second of the CP437 ANSI screen (loader-capture --ans, the door; and
// with every frame drawn on its own, no cell kept from the one before)
// against the UTF-8 blocks terminal at the same 80x25, every frame of a
// minute of each program (a key at 58 s, the flash and the closing text
// included), on virtual time; the CPU each takes to draw and encode a frame;
// and the .ans at 2400 bps: how many frames go out, whole or in part, the
// longest the picture waits, and how long the file plays against the run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "ansi_bytes.hpp"
#include "ansi_cells.hpp"
#include "ansi_recording.hpp"
#include "byte_sink.hpp"
#include "cell_fit.hpp"
#include "cell_grid.hpp"
#include "program_list.hpp"

using namespace loader;

namespace {

constexpr std::int64_t run_ns = 60'000'000'000;

struct figures {
    double bytes = 0, cpu_s = 0, frames = 0, end_s = 0;
};

// Every frame of a run, handed to encode(screen, time_ns) -> bytes.
template <typename Encode>
figures measure(const loader_program& program, Encode encode) {
    figures f;
    run_settings settings;
    settings.start_time_of_day_cs = 1;
    settings.frame_rate_hz = vga_frame_rate_hz;
    settings.until_ns = run_ns + 30'000'000'000;
    settings.keys.push_back({58'000'000'000, character_key(' ')});
    settings.sink = [&](const frame_view& frame, key_input&) {
        const auto start = std::chrono::steady_clock::now();
        f.bytes += static_cast<double>(encode(frame.screen, frame.time_ns));
        f.cpu_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++f.frames;
        f.end_s = frame.time_ns / 1e9;
        return frame_answer::go_on;
    };
    run_loader(program, std::move(settings));
    return f;
}

// over_the_last: each frame drawn over the one before, as the .ans and the door draw them (cells
// kept while their pixels move within a little of them); else each frame on its own.
figures ansi_every_frame(const loader_program& program, bool over_the_last) {
    cells::ansi_grid wanted = cells::blank_ansi_grid(25);
    std::string out;
    cells::ansi_screen screen = cells::start_ansi_screen(out, {25, false});
    return measure(program, [&](const display& d, std::int64_t) {
        out.clear();
        if (!over_the_last) wanted = cells::blank_ansi_grid(25);
        cells::draw_ansi_cells(d, {25, false}, wanted);
        cells::append_ansi_changes(out, screen, wanted);
        return out.size();
    });
}

figures blocks_every_frame(const loader_program& program, terminal::colour_depth depth) {
    const terminal::cell_fit fit = terminal::fit_in_cells(80, 25);
    terminal::cell_grid shown = terminal::blank_grid(80, 25), wanted = shown;
    std::string out;
    return measure(program, [&](const display& d, std::int64_t) {
        out.clear();
        terminal::draw_screen_cells(d, fit, depth, wanted);
        terminal::append_cell_changes(out, shown, wanted, depth);
        return out.size();
    });
}

}  // namespace

int main() {
    std::printf("80x25, every frame at 70.086 Hz for the run (a key at 58 s, the flash, the closing text)\n");
    std::printf("%-6s %-26s %10s %12s\n", "", "", "B/s", "us/frame");
    for (const loader_program& program : all_programs()) {
        const figures ansi = ansi_every_frame(program, true);
        const figures ansi_alone = ansi_every_frame(program, false);
        const figures blocks24 = blocks_every_frame(program, terminal::colour_depth::truecolor);
        const figures blocks16 = blocks_every_frame(program, terminal::colour_depth::colours_16);
        for (const auto& [name, f] : {std::pair{"CP437 ANSI (.ans, door)", ansi},
                                      std::pair{"CP437 ANSI, frames alone", ansi_alone},
                                      std::pair{"UTF-8 blocks, 24-bit", blocks24},
                                      std::pair{"UTF-8 blocks, 16 colours", blocks16}})
            std::printf("%-6s %-26s %10.0f %12.1f\n", std::string(program.name).c_str(), name, f.bytes / f.end_s,
                        f.cpu_s / f.frames * 1e6);
    }
    std::printf("\nloader-capture --ans at 2400 bps (240 bytes a second)\n");
    std::printf("%-6s %8s %8s %8s %8s %12s %10s %10s\n", "", "frames", "whole", "in part", "left out", "longest wait",
                "played s", "run s");
    for (const loader_program& program : all_programs()) {
        encoders::memory_sink sink;
        encoders::ansi_recording_settings settings;
        settings.bps = 2400;
        settings.end_ns = run_ns + 30'000'000'000;
        encoders::ansi_recording ans(sink, settings);
        std::string error;
        std::int64_t last_moved_ns = 0, longest_wait_ns = 0, done = 0;
        const figures f = measure(program, [&](const display& d, std::int64_t time_ns) {
            const std::int64_t before = ans.frames_sent() + ans.frames_part_sent();
            ans.add_frame(d, time_ns, error);
            if (ans.frames_sent() + ans.frames_part_sent() > before) {
                longest_wait_ns = std::max(longest_wait_ns, time_ns - last_moved_ns);
                last_moved_ns = time_ns;
            }
            ++done;
            return 0;
        });
        ans.finish(true, error);
        const double body_bytes = static_cast<double>(sink.bytes.size()) - 129;
        std::printf("%-6s %8lld %8lld %8lld %8lld %11.2fs %10.1f %10.1f\n", std::string(program.name).c_str(),
                    static_cast<long long>(done), static_cast<long long>(ans.frames_sent()),
                    static_cast<long long>(ans.frames_part_sent()), static_cast<long long>(ans.frames_left_out()),
                    longest_wait_ns / 1e9, body_bytes * 10 / 2400, f.end_s);
    }
    return 0;
}
