#include "saver_runs.hpp"

#include <utility>

namespace loader::live {

namespace {

constexpr std::int64_t ns_per_minute = 60'000'000'000;
constexpr std::int64_t ns_per_cs = 10'000'000;
constexpr std::int64_t cs_per_day = 24 * 60 * 60 * 100;

// EFHC2's columns as its screen shows them (fallingletters/efhc2.hpp): 32
// columns 10 pixels apart, each letter 8 wide, 18 places of 10 rows stacked on
// the floor at row 180, the lowest letter in rows 171 to 178.
constexpr int efhc2_columns = 32;
constexpr int efhc2_column_pitch = 10;
constexpr int efhc2_places = 18;
constexpr int efhc2_lowest_letter_top = 171;
constexpr int efhc2_glyph_size = 8;

bool place_lit(const display& screen, int column, int place) {
    const int top = efhc2_lowest_letter_top - place * efhc2_column_pitch;
    const int left = column * efhc2_column_pitch;
    for (int y = top; y < top + efhc2_glyph_size; ++y)
        for (int x = left; x < left + efhc2_glyph_size; ++x)
            if (screen.pixels[static_cast<std::size_t>(y * screen_width + x)] != 0) return true;
    return false;
}

void start_run(saver_runs& runs, std::int64_t start_cs) {
    session_settings settings;
    settings.start_time_of_day_cs = start_cs;
    settings.frame_rate_hz = runs.frame_rate_hz;
    runs.session = start_session(*runs.program, settings);
    runs.run_start_cs = start_cs;
    runs.closing = false;
    runs.column_seen_full.fill(false);
    runs.columns_seen_full = 0;
    ++runs.runs_started;
}

// The next run reads the clock the program would read had it gone on: a new seed.
void start_next_run(saver_runs& runs, std::int64_t ended_at_ns) {
    stop_session(*runs.session);
    runs.run_base_ns += ended_at_ns;
    if (runs.next_program) {
        std::swap(runs.program, runs.next_program);
        runs.waits_for_full_columns = runs.program->name == "EFHC2";
    }
    start_run(runs, (runs.run_start_cs + ended_at_ns / ns_per_cs) % cs_per_day);
}

void note_full_columns(saver_runs& runs, const display& screen) {
    if (screen.mode != video_mode::graphics) return;
    for (int column = 0; column < efhc2_columns; ++column) {
        bool& seen = runs.column_seen_full[static_cast<std::size_t>(column)];
        if (!seen && efhc2_column_full(screen, column)) {
            seen = true;
            ++runs.columns_seen_full;
        }
    }
}

bool time_to_close(saver_runs& runs, const frame_view& frame) {
    if (frame.time_ns < runs.cycle_ns) return false;
    if (!runs.waits_for_full_columns) return true;
    if (runs.columns_seen_full < efhc2_columns) note_full_columns(runs, frame.screen);
    return runs.columns_seen_full == efhc2_columns;
}

}  // namespace

bool efhc2_column_full(const display& screen, int column) {
    for (int place = 0; place < efhc2_places; ++place)
        if (!place_lit(screen, column, place)) return false;
    return true;
}

void start_saver_runs(saver_runs& runs, const loader_program& program, std::int64_t first_start_cs, int cycle_minutes,
                      double frame_rate_hz) {
    runs = saver_runs{};
    runs.program = &program;
    runs.frame_rate_hz = frame_rate_hz;
    runs.cycle_ns = cycle_minutes * ns_per_minute;
    runs.waits_for_full_columns = program.name == "EFHC2";
    start_run(runs, first_start_cs);
}

void alternate_saver_runs(saver_runs& runs, const loader_program& other) { runs.next_program = &other; }

saver_frame next_saver_frame(saver_runs& runs) {
    bool new_run = false;
    for (;;) {
        // The key goes down at the time of the frame returned last.
        const key cycle_key[] = {space_key};
        const frame_view* frame = next_frame(*runs.session, runs.key_due ? std::span<const key>(cycle_key)
                                                                         : std::span<const key>());
        runs.key_due = false;
        // After the flash only the text screen comes: it is dropped, and a run
        // that ended by itself is followed by the next all the same.
        if (!frame || frame->last || (runs.closing && frame->screen.mode != video_mode::graphics)) {
            start_next_run(runs, frame ? frame->time_ns : session_outcome(*runs.session).end_ns);
            new_run = true;
            continue;
        }
        // The text screen before the program enters graphics mode is not shown either.
        if (frame->screen.mode != video_mode::graphics) continue;
        if (!runs.closing && time_to_close(runs, *frame)) runs.closing = runs.key_due = true;
        return {&frame->screen, runs.run_base_ns + frame->time_ns, new_run};
    }
}

}  // namespace loader::live
