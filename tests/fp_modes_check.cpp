#include "fp_modes_check.hpp"

#include <cfenv>
#include <cstdint>
#include <cstdio>

namespace loader {
namespace {

// The floating-point modes a call must keep, as the CPU holds them, less the
// exception flags: MXCSR and the x87 control word, FPCR, or FPSCR.
std::uint64_t fp_modes() {
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(x87));
    return std::uint64_t{x87} << 32 | (mxcsr & ~0x3fu);
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#elif defined(__arm__)
    std::uint32_t fpscr = 0;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    return fpscr & 0x07f79f00u;
#else
    return static_cast<std::uint64_t>(std::fegetround());
#endif
}

void set_odd_fp_modes() {
    std::fesetround(FE_UPWARD);
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(x87));
    mxcsr |= 0x8040u;  // flush-to-zero, denormals-are-zero
    x87 = static_cast<std::uint16_t>(x87 & ~0x0300u);
    asm volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87));
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= std::uint64_t{1} << 24;  // FZ
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__arm__)
    std::uint32_t fpscr = 0;
    asm volatile("vmrs %0, fpscr" : "=r"(fpscr));
    fpscr |= 1u << 24;  // FZ
    asm volatile("vmsr fpscr, %0" : : "r"(fpscr));
#endif
}

void divide_by_zero() {
    volatile double zero = 0;
    volatile double quotient = 1 / zero;
    (void)quotient;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

struct fp_turns {
    co_thread* co = nullptr;
    std::uint64_t modes_at_start = 0;
    std::uint64_t own_modes = 0;
    std::uint64_t modes_when_back = 0;
    int rounding_when_back = 0;
    bool flag_when_back = false;
};

void change_fp_modes(void* argument) {
    auto& t = *static_cast<fp_turns*>(argument);
    t.modes_at_start = fp_modes();
    set_odd_fp_modes();
    std::feclearexcept(FE_ALL_EXCEPT);
    divide_by_zero();
    t.own_modes = fp_modes();
    co_yield_to_host(*t.co);
    t.modes_when_back = fp_modes();
    t.rounding_when_back = std::fegetround();
    t.flag_when_back = std::fetestexcept(FE_DIVBYZERO) != 0;
}

}  // namespace

std::vector<std::string> fp_modes_faults(stack_switch how) {
    std::vector<std::string> faults;
    const auto expect = [&faults](bool holds, const std::string& fault) {
        if (!holds) faults.push_back(fault);
    };
    std::fenv_t host_env;
    std::fegetenv(&host_env);
    std::fesetenv(FE_DFL_ENV);
    const std::uint64_t default_modes = fp_modes();
    std::fesetround(FE_TOWARDZERO);  // the host's modes at the start are not the co-thread's
    const std::uint64_t host_modes = fp_modes();

    fp_turns t;
    const co_thread_handle co = make_co_thread(change_fp_modes, &t, 64 * 1024, how);
    t.co = co.get();
    std::feclearexcept(FE_ALL_EXCEPT);
    co_resume(*co);
    expect(t.modes_at_start == default_modes, "the co-thread started with " + hex(t.modes_at_start) + ", not the defaults " +
                                                  hex(default_modes));
    expect(t.own_modes != host_modes, "the co-thread could not change its modes");
    expect(fp_modes() == host_modes, "the host's modes became " + hex(fp_modes()) + " (its own " + hex(host_modes) +
                                         ", the co-thread's " + hex(t.own_modes) + ")");
    expect(std::fegetround() == FE_TOWARDZERO, "the host's rounding changed");
    expect(std::fetestexcept(FE_DIVBYZERO) == 0, "the co-thread's division by zero was flagged to the host");

    std::fesetround(FE_DOWNWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    co_resume(*co);
    expect(co_finished(*co), "the co-thread did not finish");
    expect(t.modes_when_back == t.own_modes, "the co-thread's modes became " + hex(t.modes_when_back) + " (its own " +
                                                 hex(t.own_modes) + ")");
    expect(t.rounding_when_back == FE_UPWARD, "the co-thread's rounding changed");
    expect(t.flag_when_back, "the co-thread's division by zero was no longer flagged");
    expect(std::fegetround() == FE_DOWNWARD, "the host's rounding changed at the co-thread's end");

    std::fesetenv(&host_env);  // whatever leaked, for what runs next
    return faults;
}

}  // namespace loader
