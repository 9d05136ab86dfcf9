// Prints the pace of both loaders in virtual time: the table in docs/figures.md comes from here.
#include <cstdio>

#include "pace_figures.hpp"

using namespace loader;
using namespace loader::pace;

int main() {
    std::printf("| what | EFHC | EFHC2 |\n|---|---|---|\n");
    std::printf("| first character of a line slides in (311 passes) | %.3f s | %.3f s |\n", first_character_s(efhc_ticker),
                first_character_s(efhc2_ticker));
    std::printf("| the 40-character line 2, first to last character, glow steps included | %.2f s | |\n", full_line_s());
    std::printf("| pause between lines | 18 ticks: %.3f-%.3f s | 18 ticks: %.3f-%.3f s |\n", shortest_pause_s(),
                longest_pause_s(), shortest_pause_s(), longest_pause_s());
    std::printf("| band wipe between lines (9 rows) | %.3f s | %.3f s |\n", band_wipe_s(efhc_ticker),
                band_wipe_s(efhc2_ticker));
    std::printf("| closing flash (45 whole-screen fills) | %.3f s | %.3f s |\n", closing_flash_s(), closing_flash_s());
    std::printf("| logo plainly visible (mask 3 levels above the field) | %.0f s | |\n", logo_visible_s());
    std::printf("| a letter falls onto the floor (171 passes) | | %.3f s |\n", fall_s(0));
    std::printf("| column wipe (180 rows), then the fall | | %.3f s + %.3f s |\n", fall_s(180) - fall_s(0), fall_s(0));
    return 0;
}
