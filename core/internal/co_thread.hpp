#pragma once
// A co-thread: a second stack that the caller switches into and that switches
// back, on the caller's own thread. The loaders are written as loops that
// never return between frames; a host that wants one frame per call runs the
// loop on a co-thread and switches out at every frame.
#include <cstddef>
#include <memory>

namespace loader {

struct co_thread;

struct co_thread_deleter {
    void operator()(co_thread* co) const;
};
using co_thread_handle = std::unique_ptr<co_thread, co_thread_deleter>;

// How the stacks are switched: Windows' fibers; elsewhere our own switch where
// this CPU has one and no shadow stack is on, else swapcontext. The tests ask
// for swapcontext too, to cover it where it would not be chosen.
enum class stack_switch { best_here, swapcontext };

// body(argument) runs on a stack of its own at the first co_resume, in the C
// library's default floating-point modes whatever the host's; from then on
// each side keeps its own modes and flags across the switches. It must not
// throw. Freeing a co-thread that has started but not finished is the
// caller's fault: let it finish first. Throws bad_alloc when the stack cannot be had.
co_thread_handle make_co_thread(void (*body)(void*), void* argument, std::size_t stack_bytes,
                                stack_switch how = stack_switch::best_here);

// From the host: run the co-thread until it yields or its body returns.
void co_resume(co_thread& co);
// From inside the co-thread: back to the host, until the next co_resume.
void co_yield_to_host(co_thread& co);

bool co_started(const co_thread& co);
// The page below its stack, which no access may touch: for the tests.
const void* co_stack_guard(const co_thread& co);
bool co_finished(const co_thread& co);

}  // namespace loader
