// The switches jump between stacks with siglongjmp, which glibc's fortified
// longjmp would take for a jump into a dead frame: not here.
#undef _FORTIFY_SOURCE

#include "co_thread.hpp"

#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <setjmp.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <limits>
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
    co->body(co->argument);
    co->finished = true;
    SwitchToFiber(co->host_fiber);  // a fiber's entry must never return
}

}  // namespace

co_thread_handle make_co_thread(void (*body)(void*), void* argument, std::size_t stack_bytes) {
    co_thread_handle co(new co_thread);
    co->body = body;
    co->argument = argument;
    co->own_fiber = CreateFiber(stack_bytes, fiber_entry, co.get());
    if (!co->own_fiber) throw std::bad_alloc();
    return co;
}

void co_thread_deleter::operator()(co_thread* co) const {
    if (co->own_fiber) DeleteFiber(co->own_fiber);
    delete co;
}

void co_resume(co_thread& co) {
    // The thread stays a fiber once made one: other co-threads may still switch back to it.
    co.host_fiber = IsThreadAFiber() ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
    co.started = true;
    SwitchToFiber(co.own_fiber);
}

void co_yield_to_host(co_thread& co) { SwitchToFiber(co.host_fiber); }

#else

// makecontext puts the co-thread on its stack once; after that each switch is
// a sigsetjmp and a siglongjmp that keep the signal mask, so no system call:
// swapcontext sets the mask every time, a fifth of an hour of EFHC2 at 1 Hz.
struct co_thread {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    ucontext_t own{};         // the co-thread's start
    ucontext_t first_host{};  // where the first switch came from; never gone back to
    sigjmp_buf host_jump{};
    sigjmp_buf own_jump{};
    bool entered = false;
    void* mapping = nullptr;  // the stack, with a guard page below it
    std::size_t mapping_bytes = 0;
    bool started = false;
    bool finished = false;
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

// makecontext passes int arguments only: the pointer goes in two halves.
void context_entry(unsigned high, unsigned low) {
    auto* co = reinterpret_cast<co_thread*>((static_cast<std::uintptr_t>(high) << 32) | low);
    switched_in(nullptr, &co->host_stack_bottom, &co->host_stack_bytes);
    co->body(co->argument);
    co->finished = true;
    switching_to(nullptr, co->host_stack_bottom, co->host_stack_bytes);
    siglongjmp(co->host_jump, 1);
}

}  // namespace

co_thread_handle make_co_thread(void (*body)(void*), void* argument, std::size_t stack_bytes) {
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
    if (getcontext(&co->own) != 0) throw std::bad_alloc();
    co->own.uc_stack.ss_sp = stack_bottom(*co);
    co->own.uc_stack.ss_size = stack_size(*co);
    co->own.uc_link = nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(co.get());
    makecontext(&co->own, reinterpret_cast<void (*)()>(context_entry), 2, static_cast<unsigned>(address >> 32),
                static_cast<unsigned>(address & 0xffffffffu));
    return co;
}

void co_thread_deleter::operator()(co_thread* co) const {
    if (co->mapping) munmap(co->mapping, co->mapping_bytes);
    delete co;
}

void co_resume(co_thread& co) {
    co.started = true;
    switching_to(&co.host_fake_stack, stack_bottom(co), stack_size(co));
    if (sigsetjmp(co.host_jump, 0) == 0) {
        if (co.entered) siglongjmp(co.own_jump, 1);
        co.entered = true;
        // The switches never touch the signal mask: the first must not install the one of when the co-thread was made.
        pthread_sigmask(SIG_SETMASK, nullptr, &co.own.uc_sigmask);
        swapcontext(&co.first_host, &co.own);
    }
    switched_in(co.host_fake_stack, nullptr, nullptr);
}

void co_yield_to_host(co_thread& co) {
    switching_to(&co.own_fake_stack, co.host_stack_bottom, co.host_stack_bytes);
    if (sigsetjmp(co.own_jump, 0) == 0) siglongjmp(co.host_jump, 1);
    switched_in(co.own_fake_stack, &co.host_stack_bottom, &co.host_stack_bytes);
}

#endif

bool co_started(const co_thread& co) { return co.started; }
bool co_finished(const co_thread& co) { return co.finished; }

}  // namespace loader
