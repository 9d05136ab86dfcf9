#include "screen_changes.hpp"

#include <cstring>

namespace loader::sdl {

void find_changed_rows(screen_changes& changes, const display& screen, std::vector<row_run>& runs) {
    runs.clear();
    const bool everything = !changes.seen || changes.mode != screen.mode ||
                            (screen.mode == video_mode::graphics && changes.palette_generation != screen.palette_generation);
    changes.seen = true;
    changes.mode = screen.mode;
    changes.palette_generation = screen.palette_generation;
    if (screen.mode != video_mode::graphics) {
        if (everything || changes.cells != screen.cells) runs.push_back({0, screen_height - 1});
        changes.cells = screen.cells;
        return;
    }
    if (everything) {
        changes.pixels = screen.pixels;
        runs.push_back({0, screen_height - 1});
        return;
    }
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t* shown = changes.pixels.data() + y * screen_width;
        const std::uint8_t* now = screen.pixels.data() + y * screen_width;
        if (std::memcmp(shown, now, screen_width) == 0) continue;
        std::memcpy(shown, now, screen_width);
        if (!runs.empty() && y - runs.back().bottom <= joined_row_gap)
            runs.back().bottom = y;
        else
            runs.push_back({y, y});
    }
}

}  // namespace loader::sdl
