// The co-thread under the session, by each way of switching: turns taken with
// the host, what each side keeps in registers across a switch, the host's
// signal mask, each side's floating-point modes; and its guard page, even when
// the process runs out of mappings.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "co_thread.hpp"
#include "fp_modes_check.hpp"

namespace loader {
namespace {

void never_run(void*) {}

struct turns {
    co_thread* co = nullptr;
    std::vector<int> seen;
    double body_sum = 0;
};

// Values live across each switch: the compiler keeps them in callee-saved
// registers, integer and floating point, which the switch must give back.
void take_turns(void* argument) {
    auto& t = *static_cast<turns*>(argument);
    long a = 3, b = 5, c = 7;
    double x = 0.5, y = 0.25, z = 0.125;
    for (int turn = 0; turn < 4; ++turn) {
        t.seen.push_back(100 + turn);
        co_yield_to_host(*t.co);
        a = a * 3 + turn, b = b * 5 + a, c = c ^ (b + 1);
        x = x * 1.5 + y, y = y * 0.5 + z, z = z + x;
    }
    t.body_sum = static_cast<double>(a + b + c) + x + y + z;
}

bool sigusr2_blocked() {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, SIGUSR2) == 1;
}

void set_sigusr2(bool blocked) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGUSR2);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

TEST(CoThread, TakesTurnsWithTheHostKeepingEachSidesRegistersAndTheHostsMask) {
    const bool was_blocked = sigusr2_blocked();
    // The body's own result, worked out without switching.
    long a = 3, b = 5, c = 7;
    double x = 0.5, y = 0.25, z = 0.125;
    for (int turn = 0; turn < 4; ++turn) {
        a = a * 3 + turn, b = b * 5 + a, c = c ^ (b + 1);
        x = x * 1.5 + y, y = y * 0.5 + z, z = z + x;
    }
    const double body_expected = static_cast<double>(a + b + c) + x + y + z;

    for (const stack_switch how : {stack_switch::best_here, stack_switch::swapcontext}) {
        SCOPED_TRACE(how == stack_switch::best_here ? "best here" : "swapcontext");
        turns t;
        const co_thread_handle co = make_co_thread(take_turns, &t, 64 * 1024, how);
        t.co = co.get();
        long host_i = 11;
        double host_f = 1.75;
        for (int turn = 0; !co_finished(*co); ++turn) {
            set_sigusr2(turn % 2 == 1);  // the host changes its mask between turns
            co_resume(*co);
            EXPECT_EQ(sigusr2_blocked(), turn % 2 == 1) << "turn " << turn;
            t.seen.push_back(turn);
            host_i = host_i * 7 + turn;
            host_f = host_f * 1.25 + turn;
        }
        EXPECT_TRUE(co_started(*co));
        EXPECT_EQ(t.seen, (std::vector<int>{100, 0, 101, 1, 102, 2, 103, 3, 4}));
        EXPECT_EQ(t.body_sum, body_expected);
        long want_i = 11;
        double want_f = 1.75;
        for (int turn = 0; turn < 5; ++turn) want_i = want_i * 7 + turn, want_f = want_f * 1.25 + turn;
        EXPECT_EQ(host_i, want_i);
        EXPECT_EQ(host_f, want_f);
    }
    set_sigusr2(was_blocked);
}

// Modes and flags stay with the side that set them, as swapcontext keeps
// them, and a co-thread starts in the defaults whatever the host's.
TEST(CoThread, EachSideKeepsItsOwnFloatingPointModesAndFlags) {
    for (const stack_switch how : {stack_switch::best_here, stack_switch::swapcontext}) {
        EXPECT_EQ(fp_modes_faults(how), std::vector<std::string>{}) << (how == stack_switch::best_here ? "best here" : "swapcontext");
    }
}

// The kernel (and qemu-user for its guest) refuses to read a byte it cannot: EFAULT.
bool readable(const void* address) {
    int ends[2];
    if (pipe(ends) != 0) return true;
    const bool read = write(ends[1], address, 1) == 1;
    close(ends[0]);
    close(ends[1]);
    return read;
}

long max_map_count() {
    std::ifstream in("/proc/sys/vm/max_map_count");
    long count = 0;
    in >> count;
    return count;
}

// Each stack is two mappings, the guard and the stack; at the system's limit
// the guard's mprotect is what fails. A co-thread is made with its guard or not at all.
TEST(CoThread, IsNeverMadeWithoutItsGuardPage) {
    // qemu-user's and AddressSanitizer's own allocations share the process's mappings: at the
    // limit they fail, not us.
    if (std::getenv("LOADER_UNDER_EMULATOR")) GTEST_SKIP() << "under an emulator";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "under AddressSanitizer";
#endif
#endif
    const long limit = max_map_count();
    if (limit <= 0 || limit > 200000) GTEST_SKIP() << "vm.max_map_count is " << limit;
    std::vector<co_thread_handle> made;
    made.reserve(static_cast<std::size_t>(limit));
    bool refused = false;
    while (!refused && static_cast<long>(made.size()) < limit) {
        try {
            made.push_back(make_co_thread(never_run, nullptr, 16 * 1024));
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused) << made.size() << " co-threads made";
    std::size_t unguarded = 0;
    for (const co_thread_handle& co : made) unguarded += readable(co_stack_guard(*co)) ? 1 : 0;
    EXPECT_EQ(unguarded, 0u) << "of " << made.size();
}

}  // namespace
}  // namespace loader
