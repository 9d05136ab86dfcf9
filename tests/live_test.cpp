#include <gtest/gtest.h>

#include <optional>

#include "key_names.hpp"
#include "letterbox.hpp"

namespace loader::live {
namespace {

TEST(Letterbox, DefaultWindowIsFourFifthsOfTheDesktopsHeightAt4To3) {
    struct size_case {
        int usable_width, usable_height, width, height;
    };
    const size_case cases[] = {
        {1280, 1024, 1092, 819},  // the Xvfb screen the tests use
        {1920, 1050, 1120, 840},
        {800, 1280, 720, 540},    // a portrait desktop: 90% of its width instead
    };
    for (const size_case& c : cases) {
        const screen_rect r = default_window_in(c.usable_width, c.usable_height);
        EXPECT_EQ(r.width, c.width) << c.usable_width << "x" << c.usable_height;
        EXPECT_EQ(r.height, c.height) << c.usable_width << "x" << c.usable_height;
    }
}

TEST(Letterbox, AWindowAskedForIsShrunkToTheRoomAtItsOwnShape) {
    struct fit_case {
        int width, height, room_width, room_height, fitted_width, fitted_height;
    };
    const fit_case cases[] = {
        {1440, 1080, 1920, 1050, 1400, 1050},  // a 1080-row desktop less its taskbar
        {640, 480, 1920, 1050, 640, 480},      // fits: as asked
        {3000, 1000, 1920, 1050, 1920, 640},   // too wide: its width sets the factor
        {1440, 1080, 200, 150, 320, 240},      // never below the smallest window
    };
    for (const fit_case& c : cases) {
        const screen_rect r = window_fitted(c.width, c.height, c.room_width, c.room_height, 320, 240);
        EXPECT_EQ(r.width, c.fitted_width) << c.width << "x" << c.height << " in " << c.room_width << "x" << c.room_height;
        EXPECT_EQ(r.height, c.fitted_height) << c.width << "x" << c.height << " in " << c.room_width << "x" << c.room_height;
    }
}

TEST(Letterbox, TheLargestCentred4To3RectangleAndItsPrescale) {
    struct box_case {
        int output_width, output_height;
        screen_rect expected;
    };
    const box_case boxes[] = {
        {1092, 819, {0, 0, 1092, 819}},     // exactly 4:3
        {1920, 1080, {240, 0, 1440, 1080}}, // wide: bars left and right
        {1366, 768, {171, 0, 1024, 768}},
        {800, 800, {0, 100, 800, 600}},     // tall: bars above and below
        {320, 240, {0, 0, 320, 240}},
        {1000, 1, {499, 0, 1, 1}},
        {1, 1, {0, 0, 1, 1}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const box_case& c : boxes)
        EXPECT_EQ(letterbox_in(c.output_width, c.output_height), c.expected) << c.output_width << "x" << c.output_height;

    struct prescale_case {
        int shown, source, largest, expected;
    };
    const prescale_case prescales[] = {
        {1092, 320, 12, 4}, {819, 200, 20, 5}, {320, 320, 12, 1}, {100, 320, 12, 1},
        {16000, 320, 12, 12},  // limited by the largest texture
        {819, 200, 0, 1},      // no texture size known: never below 1
    };
    for (const prescale_case& c : prescales)
        EXPECT_EQ(prescale_factor(c.shown, c.source, c.largest), c.expected) << c.shown << " from " << c.source;
}

TEST(KeyNames, AsTheCommandLineWritesThem) {
    struct name_case {
        const char* name;
        std::optional<key> expected;
    };
    const name_case cases[] = {
        {"q", character_key('q')}, {"5", character_key('5')},     {"space", space_key},
        {"enter", enter_key},      {"f11", function_key(11)},      {"down", extended_key(scan_code::down)},
        {"alt", modifier_key()},   {"ctrl-break", ctrl_break_key()}, {"f13", std::nullopt},
        {"f0", std::nullopt},      {"f01", std::nullopt},          {"", std::nullopt},
        {"Space", std::nullopt},   {"!", std::nullopt},
    };
    for (const name_case& c : cases) EXPECT_EQ(key_from_name(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace loader::live
