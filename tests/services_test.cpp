#include <gtest/gtest.h>

#include <cmath>

#include "keyboard.hpp"
#include "services.hpp"
#include "test_support.hpp"

namespace loader {
namespace {

TEST(Keyboard, WhichKeysMakeAKeystrokeAndWhichEndAPause) {
    struct key_case {
        const char* name;
        key pressed;
        std::string keystroke;  // empty: none
    };
    const key_case cases[] = {
        {"letter", character_key('a'), "a"},
        {"digit", character_key('7'), "7"},
        {"space", space_key, " "},
        {"enter", enter_key, "\r"},
        {"esc", escape_key, "\x1b"},
        {"tab", tab_key, "\t"},
        {"backspace", backspace_key, "\b"},
        {"f1", function_key(1), std::string{'\0', '\x3b'}},
        {"f10", function_key(10), std::string{'\0', '\x44'}},
        {"f12", function_key(12), std::string{'\0', '\x86'}},
        {"left", extended_key(scan_code::left), std::string{'\0', '\x4b'}},
        {"shift", modifier_key(), ""},
        {"ctrl-break", ctrl_break_key(), ""},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Poll: a keystroke is pending exactly when the key makes one.
        machine m;
        start_machine(m, {});
        press_key(m, c.pressed);
        EXPECT_EQ(poll_key(m), c.keystroke);
        EXPECT_EQ(poll_key(m), "");
        // Pause: every key going down ends it.
        machine p;
        p = testing::machine_with(0, {{100'000'000, c.pressed}});
        pause_seconds(p, 1);
        EXPECT_EQ(p.clock.now_ns, 100'000'000);
    }
}

TEST(PollKey, NeverWaitsAndTakesOneKeystrokeAtATime) {
    machine m;
    start_machine(m, {});
    EXPECT_EQ(poll_key(m), "");
    press_key(m, character_key('x'));
    press_key(m, function_key(2));
    EXPECT_EQ(poll_key(m), "x");
    EXPECT_EQ(poll_key(m), std::string({'\0', '\x3c'}));
    EXPECT_EQ(poll_key(m), "");
    EXPECT_LT(m.clock.now_ns, 1'000'000);
}

TEST(PauseSeconds, EndsOnThe18thTickAfterTheCall) {
    for (std::int64_t start_ns : {0LL, 1LL, 27'000'000LL, 54'925'000LL, 1'000'000'000LL, 3'600'000'000'000LL}) {
        machine m;
        start_machine(m, {});
        advance_clock(m, start_ns);
        pause_seconds(m, 1);
        EXPECT_EQ(tick_number_at(m.clock.now_ns), tick_number_at(start_ns) + 18) << start_ns;
        EXPECT_EQ(m.clock.now_ns, tick_start_ns(tick_number_at(start_ns) + 18));
        const double waited_s = (m.clock.now_ns - start_ns) / 1e9;
        EXPECT_GE(waited_s, 0.93);
        EXPECT_LE(waited_s, 0.99);
    }
}

TEST(PauseSeconds, AKeyEndsItAtOnceAndStaysPending) {
    machine m;
    m = testing::machine_with(0, {{300'000'000, character_key('k')}});
    pause_seconds(m, 1);
    EXPECT_EQ(m.clock.now_ns, 300'000'000);
    EXPECT_EQ(poll_key(m), "k");
}

TEST(PauseSeconds, AKeystrokeAlreadyPendingDoesNotShortenIt) {
    machine m;
    start_machine(m, {});
    press_key(m, character_key('k'));
    pause_seconds(m, 1);
    EXPECT_GE(m.clock.now_ns, 930'000'000);
    EXPECT_EQ(poll_key(m), "k");
}

TEST(DelaySteps, LengthsKeepTheirRatio) {
    machine m;
    start_machine(m, {});
    delay_steps(m, 10);
    const std::int64_t ten = m.clock.now_ns;
    delay_steps(m, 1000);
    EXPECT_EQ(m.clock.now_ns - ten, 100 * ten);
}

TEST(RandomUnit, SameSeedSameValuesAndTheLargestValueStaysBelowN) {
    machine a, b, c;
    a = testing::machine_with(4242);
    b = testing::machine_with(4242);
    c = testing::machine_with(4243);
    seed_random_from_clock(a);
    seed_random_from_clock(b);
    seed_random_from_clock(c);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const double va = random_unit(a);
        EXPECT_EQ(va, random_unit(b));
        differs |= va != random_unit(c);
        EXPECT_GE(va, 0.0);
        EXPECT_LT(va, 1.0);
    }
    EXPECT_TRUE(differs);
}

TEST(RandomUnit, TheGeneratorsExtremesMapInsideTheRange) {
    // The largest 64-bit draw must stay below 1, so a count N gives at most N - 1.
    EXPECT_EQ(unit_from_bits(0), 0.0);
    EXPECT_LT(unit_from_bits(UINT64_MAX), 1.0);
    EXPECT_EQ(static_cast<int>(unit_from_bits(UINT64_MAX) * 320), 319);
    EXPECT_EQ(static_cast<int>(unit_from_bits(UINT64_MAX) * 185), 184);
    EXPECT_EQ(static_cast<int>(unit_from_bits(std::uint64_t{1} << 63) * 320), 160);
}

TEST(RandomUnit, WholePartsAreEvenlySpread) {
    machine m;
    m = testing::machine_with(1);
    seed_random_from_clock(m);
    int counts[21] = {};
    const int draws = 210'000;
    for (int i = 0; i < draws; ++i) counts[static_cast<int>(random_unit(m) * 21)]++;
    for (int n : counts) EXPECT_NEAR(n, draws / 21, 400);
}

TEST(SeedRandomFromClock, ReadsTheTimeOfDayInHundredths) {
    machine a, b;
    a = testing::machine_with(100);
    b = testing::machine_with(99);
    advance_clock(b, 10'000'000);  // one hundredth later
    seed_random_from_clock(a);
    seed_random_from_clock(b);
    EXPECT_EQ(random_unit(a), random_unit(b));
}

}  // namespace
}  // namespace loader
