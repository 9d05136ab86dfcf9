#include "co_thread.hpp"

#include <new>

#if defined(_WIN32)
#include <windows.h>

#include <cfenv>
#include <cstdint>
#else
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cfenv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <limits>

#include "stack_switch.hpp"
#endif

// AddressSanitizer must be told of every stack switch, or it takes the other
// stack for an overflow of this one.
#if defined(__SANITIZE_ADDRESS__)
#define LOADER_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOADER_ASAN_FIBERS 1
#endif
#endif
#if defined(LOADER_ASAN_FIBERS) && !defined(_WIN32)
#include <sanitizer/common_interface_defs.h>
#endif

namespace loader {

#if defined(_WIN32)

namespace {

// Each side's floating-point modes and flags, kept around every switch as our
// own switch keeps them elsewhere: Wine's fibers keep none, even with
// FIBER_FLAG_FLOAT_SWITCH, and a host's fiber may have been made without it.
#if defined(__x86_64__)
struct fp_state {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
};

fp_state fp_state_now() {
    fp_state now;
    asm volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(now.mxcsr), "=m"(now.x87));
    return now;
}

void set_fp_state(const fp_state& state) { asm volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(state.mxcsr), "m"(state.x87)); }

// MXCSR's at reset and the x87's after fninit (Intel's SDM): mingw-w64's
// FE_DFL_ENV leaves MXCSR as it finds it.
void set_default_fp_state() { set_fp_state({0x1f80, 0x037f}); }
#else
using fp_state = std::fenv_t;

fp_state fp_state_now() {
    fp_state now;
    std::fegetenv(&now);
    return now;
}

void set_fp_state(const fp_state& state) { std::fesetenv(&state); }

void set_default_fp_state() { std::fesetenv(FE_DFL_ENV); }
#endif

}  // namespace

// Windows has fibers for exactly this.
struct co_thread {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    void* own_fiber = nullptr;
    void* host_fiber = nullptr;
    bool started = false;
    bool finished = false;
};

namespace {

void WINAPI fiber_entry(void* parameter) {
    auto* co = static_cast<co_thread*>(parameter);
    set_default_fp_state();  // whatever modes the host runs with
    co->body(co->argument);
    co->finished = true;
    SwitchToFiber(co->host_fiber);  // a fiber's entry must never return
}

// Back on this side, its own modes and flags are as it left them.
void switch_keeping_fp_state(void* fiber) {
    const fp_state mine = fp_state_now();
    SwitchToFiber(fiber);
    set_fp_state(mine);
}

}  // namespace

co_thread_handle make_co_thread(void (*body)(void*), void* argument, std::size_t stack_bytes, stack_switch) {
    co_thread_handle co(new co_thread);
    co->body = body;
    co->argument = argument;
    // The stack is reserved whole and committed as it grows, as a thread's is.
    co->own_fiber = CreateFiberEx(0, stack_bytes, 0, fiber_entry, co.get());
    if (!co->own_fiber) throw std::bad_alloc();
    return co;
}

// Windows keeps a fiber's guard page itself.
const void* co_stack_guard(const co_thread&) { return nullptr; }

void co_thread_deleter::operator()(co_thread* co) const {
    if (co->own_fiber) DeleteFiber(co->own_fiber);
    delete co;
}

void co_resume(co_thread& co) {
    // The thread stays a fiber once made one: other co-threads may still switch back to it.
    co.host_fiber = IsThreadAFiber() ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
    if (!co.host_fiber) throw std::bad_alloc();  // nothing to switch back to
    co.started = true;
    switch_keeping_fp_state(co.own_fiber);
}

void co_yield_to_host(co_thread& co) { switch_keeping_fp_state(co.host_fiber); }

#else

// Our own switch where this CPU has one (stack_switch.hpp): a handful of
// instructions each way. Elsewhere, and where the thread runs with a shadow
// stack (which swapcontext keeps right and ours would break), swapcontext,
// which also sets the signal mask each time: a system call per switch.
struct co_thread {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    void* mapping = nullptr;  // the stack, with a guard page below it
    std::size_t mapping_bytes = 0;
    bool started = false;
    bool finished = false;
    bool by_swapcontext = true;
    // Our switch: each stack's top, saved when it was left.
    void* own_top = nullptr;
    void* host_top = nullptr;
    // swapcontext: each side's context; the host's is also where the body returns to.
    ucontext_t own{};
    ucontext_t host{};
    // For the sanitizer: its saved state of each stack, and where the host's stack is.
    void* host_fake_stack = nullptr;
    void* own_fake_stack = nullptr;
    const void* host_stack_bottom = nullptr;
    std::size_t host_stack_bytes = 0;
};

namespace {

std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void* stack_bottom(const co_thread& co) { return static_cast<char*>(co.mapping) + page_bytes(); }
std::size_t stack_size(const co_thread& co) { return co.mapping_bytes - page_bytes(); }

// Tells the sanitizer which stack comes next; fake_stack_save null when this stack ends for good.
void switching_to(void** fake_stack_save, const void* bottom, std::size_t size) {
#if defined(LOADER_ASAN_FIBERS)
    __sanitizer_start_switch_fiber(fake_stack_save, bottom, size);
#else
    (void)fake_stack_save, (void)bottom, (void)size;
#endif
}

void switched_in(void* fake_stack_save, const void** old_bottom, std::size_t* old_size) {
#if defined(LOADER_ASAN_FIBERS)
    __sanitizer_finish_switch_fiber(fake_stack_save, old_bottom, old_size);
#else
    (void)fake_stack_save, (void)old_bottom, (void)old_size;
#endif
}

// Runs the body; the caller then switches back to the host for good.
void run_body(co_thread& co) {
    switched_in(nullptr, &co.host_stack_bottom, &co.host_stack_bytes);
    co.body(co.argument);
    co.finished = true;
    switching_to(nullptr, co.host_stack_bottom, co.host_stack_bytes);
}

#if defined(LOADER_OWN_STACK_SWITCH)
void own_switch_entry(void* parameter) {
    auto& co = *static_cast<co_thread*>(parameter);
    run_body(co);
    loader_switch_stack(&co.own_top, co.host_top);
}
#endif

// makecontext passes int arguments only: the pointer in one where it fits,
// else in two halves. Returning goes to uc_link, the host's last switch.
// The context has the host's floating-point modes of when it was made; our
// own switch's first starts in the defaults.
#if UINTPTR_MAX <= UINT_MAX
void context_entry(unsigned address) {
    std::fesetenv(FE_DFL_ENV);
    run_body(*reinterpret_cast<co_thread*>(static_cast<std::uintptr_t>(address)));
}
#else
void context_entry(unsigned high, unsigned low) {
    std::fesetenv(FE_DFL_ENV);
    run_body(*reinterpret_cast<co_thread*>((static_cast<std::uintptr_t>(high) << 32) | low));
}
#endif

void make_context(co_thread& co) {
    if (getcontext(&co.own) != 0) throw std::bad_alloc();
    co.own.uc_stack.ss_sp = stack_bottom(co);
    co.own.uc_stack.ss_size = stack_size(co);
    co.own.uc_link = &co.host;
    const auto address = reinterpret_cast<std::uintptr_t>(&co);
#if UINTPTR_MAX <= UINT_MAX
    makecontext(&co.own, reinterpret_cast<void (*)()>(context_entry), 1, static_cast<unsigned>(address));
#else
    makecontext(&co.own, reinterpret_cast<void (*)()>(context_entry), 2, static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xffffffffu));
#endif
}

void switch_stacks(co_thread& co, ucontext_t& from, ucontext_t& to, void*& from_top, void* to_top) {
#if defined(LOADER_OWN_STACK_SWITCH)
    if (!co.by_swapcontext) {
        loader_switch_stack(&from_top, to_top);
        return;
    }
#else
    (void)from_top, (void)to_top;
#endif
    (void)co;
    swapcontext(&from, &to);
}

}  // namespace

co_thread_handle make_co_thread(void (*body)(void*), void* argument, std::size_t stack_bytes, stack_switch how) {
    co_thread_handle co(new co_thread);
    co->body = body;
    co->argument = argument;
    const std::size_t page = page_bytes();
    if (stack_bytes > std::numeric_limits<std::size_t>::max() - 2 * page) throw std::bad_alloc();
    co->mapping_bytes = (stack_bytes + page - 1) / page * page + page;
    void* mapping = mmap(nullptr, co->mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    co->mapping = mapping;
    // An overflow faults on the guard page instead of writing over the heap.
    if (mprotect(mapping, page, PROT_NONE) != 0) throw std::bad_alloc();
#if defined(LOADER_OWN_STACK_SWITCH)
    co->by_swapcontext = how == stack_switch::swapcontext || loader_shadow_stack_on() != 0;
    if (!co->by_swapcontext) {
        co->own_top = loader_prepare_stack(static_cast<char*>(mapping) + co->mapping_bytes, own_switch_entry, co.get());
        return co;
    }
#else
    (void)how;
#endif
    make_context(*co);
    return co;
}

const void* co_stack_guard(const co_thread& co) { return co.mapping; }

void co_thread_deleter::operator()(co_thread* co) const {
    if (co->mapping) munmap(co->mapping, co->mapping_bytes);
    delete co;
}

void co_resume(co_thread& co) {
    // Our switch leaves the signal mask alone; swapcontext sets the one saved
    // with the context, which at the start is that of when it was made.
    if (!co.started && co.by_swapcontext) pthread_sigmask(SIG_SETMASK, nullptr, &co.own.uc_sigmask);
    co.started = true;
    switching_to(&co.host_fake_stack, stack_bottom(co), stack_size(co));
    switch_stacks(co, co.host, co.own, co.host_top, co.own_top);
    switched_in(co.host_fake_stack, nullptr, nullptr);
}

void co_yield_to_host(co_thread& co) {
    switching_to(&co.own_fake_stack, co.host_stack_bottom, co.host_stack_bytes);
    switch_stacks(co, co.own, co.host, co.own_top, co.host_top);
    switched_in(co.own_fake_stack, &co.host_stack_bottom, &co.host_stack_bytes);
}

#endif

bool co_started(const co_thread& co) { return co.started; }
bool co_finished(const co_thread& co) { return co.finished; }

}  // namespace loader
