#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stop_signals.hpp"
#include "text_screen_hold.hpp"

namespace loader::live {
namespace {

// A host on a virtual counter: sleeping moves it on, and one thing the user
// does (or a stop signal) is seen at the first poll at or after its time.
struct fake_host {
    std::uint64_t counts_per_second = 1000;
    std::uint64_t now = 0;
    std::optional<std::uint64_t> user_at;
    hold_input what_user_does = hold_input::nothing;
    bool signal_too = false;
    int shows = 0;
    std::vector<std::string> log;

    text_screen_host host() {
        text_screen_host h;
        h.counts_per_second = counts_per_second;
        h.read_counter = [this] { return now; };
        h.sleep_ms = [this](std::uint32_t ms) {
            log.push_back("sleep");
            now += std::uint64_t{ms} * counts_per_second / 1000;
        };
        h.poll = [this] {
            if (!user_at || now < *user_at) return hold_input::nothing;
            if (signal_too) stop_signal_number = SIGTERM;
            return what_user_does;
        };
        h.show = [this] {
            log.push_back("show");
            ++shows;
        };
        return h;
    }
};

struct ClearStopSignal : ::testing::Test {
    ~ClearStopSignal() override { stop_signal_number = 0; }
};

TEST_F(ClearStopSignal, EndsOnTheFirstOfDismissalCloseSignalOrTheHoldTime) {
    struct hold_case {
        const char* name;
        std::optional<std::uint64_t> user_at_ms;
        hold_input what;
        bool signal;
        hold_end expected;
        std::uint64_t ends_at_ms;
    };
    const hold_case cases[] = {
        {"nobody there: the whole 10 s, not a sleep less", std::nullopt, hold_input::nothing, false,
         hold_end::timed_out, 10'000},
        {"a key or click", 3'000, hold_input::dismissed, false, hold_end::dismissed, 3'000},
        {"a key at once", 0, hold_input::dismissed, false, hold_end::dismissed, 0},
        {"the window closed", 500, hold_input::closed, false, hold_end::closed, 500},
        {"a signal beside a key: the signal", 1'000, hold_input::dismissed, true, hold_end::signalled, 1'000},
        {"a signal alone, just before the end", 9'980, hold_input::nothing, true, hold_end::signalled, 9'980},
        {"closed beside a signal: closed", 2'000, hold_input::closed, true, hold_end::closed, 2'000},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.name);
        stop_signal_number = 0;
        fake_host fake;
        if (c.user_at_ms) fake.user_at = *c.user_at_ms;
        fake.what_user_does = c.what;
        fake.signal_too = c.signal;
        text_screen_host host = fake.host();
        EXPECT_EQ(hold_text_screen(host), c.expected);
        EXPECT_EQ(fake.now, c.ends_at_ms);
    }
}

TEST_F(ClearStopSignal, ShowsBeforeEverySleepAndSleepsAtMost20Ms) {
    fake_host fake;
    text_screen_host host = fake.host();
    EXPECT_EQ(hold_text_screen(host, 50), hold_end::timed_out);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"show", "sleep", "show", "sleep", "show", "sleep", "show"}));
    EXPECT_EQ(fake.now, 50u);  // 20 + 20 + the 10 left
}

TEST_F(ClearStopSignal, CountsTheFrontEndsOwnCounterRate) {
    // SDL's counter runs at 1 GHz here; a hold of 10 s is 10^10 counts.
    fake_host fake;
    fake.counts_per_second = 1'000'000'000;
    text_screen_host host = fake.host();
    EXPECT_EQ(hold_text_screen(host), hold_end::timed_out);
    EXPECT_EQ(fake.now, 10'000'000'000u);
}

}  // namespace
}  // namespace loader::live
