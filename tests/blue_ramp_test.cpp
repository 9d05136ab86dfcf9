#include <gtest/gtest.h>

#include "blue_ramp.hpp"
#include "keyboard.hpp"
#include "services.hpp"
#include "test_support.hpp"

namespace loader {
namespace {

TEST(BlueRamp, SetsEntries39To60BlueOnlyAndLeavesTheRest) {
    machine m = testing::graphics_machine();
    load_blue_ramp(m);
    const int expected_blue[] = {22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 51, 52, 54, 56, 58, 60, 63};
    for (int i = 0; i < 256; ++i) {
        if (i >= 39 && i <= 60)
            EXPECT_EQ(m.screen.palette[i], (rgb6{0, 0, static_cast<std::uint8_t>(expected_blue[i - 39])})) << i;
        else
            EXPECT_EQ(m.screen.palette[i], vga_default_palette()[i]) << i;
    }
    EXPECT_EQ(m.screen.palette[38], (rgb6{63, 0, 31}));
    EXPECT_EQ(m.screen.palette[61], (rgb6{63, 31, 55}));
}

TEST(ClosingSequence, FlashesUpAndDownThenPrintsTheCreditsInColour) {
    std::vector<int> fills;
    bool flashing = false;
    // Frames far denser than the fills see every one of them.
    machine m = testing::machine_with_frames(2'000, [&](const frame_view& f) {
        if (!flashing || f.screen.mode != video_mode::graphics) return;
        const int c = f.screen.pixels[0];
        if (std::all_of(f.screen.pixels.begin(), f.screen.pixels.end(), [c](std::uint8_t p) { return p == c; }) &&
            (fills.empty() || fills.back() != c))
            fills.push_back(c);
    });
    enter_graphics_mode(m);
    load_blue_ramp(m);
    flashing = true;
    press_key(m, space_key);
    const std::int64_t start_ns = m.clock.now_ns;
    closing_sequence(m);
    EXPECT_TRUE(m.run.ended);
    EXPECT_EQ(m.run.exit_status, 0);

    std::vector<int> expected;
    for (int c = 39; c <= 60; ++c) expected.push_back(c);
    for (int c = 59; c >= 39; --c) expected.push_back(c);  // 60 twice in a row shows as one
    expected.push_back(0);
    EXPECT_EQ(fills, expected);
    EXPECT_GT(m.clock.now_ns - start_ns, 0);

    // The two lines with their colours; the cursor on the third line.
    const std::string line1 = "Ember Forge Hidden Cairn Loader by KoRVaX! [VEXRiN]";
    const std::string colours1 = std::string(35, '5') + std::string(9, 'F') + "87FF78F";
    const std::string line2 = "Seeya!";
    auto row_text = [&](int row, std::size_t n) {
        std::string text, colours;
        for (std::size_t c = 0; c < n; ++c) {
            const text_cell& cell = m.screen.cells[row * text_columns + c];
            text += static_cast<char>(cell.character);
            colours += "0123456789ABCDEF"[cell.attribute & 15];
        }
        return std::pair{text, colours};
    };
    EXPECT_EQ(row_text(0, line1.size()), std::pair(line1, colours1));
    EXPECT_EQ(row_text(1, line2.size()), std::pair(line2, std::string(6, '5')));
    for (int r = 0; r < text_rows; ++r)
        for (int c = 0; c < text_columns; ++c) {
            const bool written = (r == 0 && c < static_cast<int>(line1.size())) || (r == 1 && c < 6);
            if (!written) {
                EXPECT_EQ(m.screen.cells[r * text_columns + c].character, ' ') << r << "," << c;
            }
        }
    EXPECT_EQ(m.screen.cursor_row, 3);
    EXPECT_EQ(m.screen.cursor_column, 1);
    // The key pending during the flash is never looked at.
    EXPECT_EQ(m.keyboard.pending_keystrokes.size(), 1u);
}

}  // namespace
}  // namespace loader
