#pragma once
// Our own stack switch, a few instructions per CPU (core/stack_switch.cpp):
// the callee-saved registers go on the stack being left, its top is kept, and
// the other stack's registers come back off it. No signal mask, no system call.
// Each stack keeps its own floating-point modes and exception flags, as with
// swapcontext (a fesetround on one side is not seen on the other), except the
// x87's exception flags, which both share. The signal mask is the thread's.
// Not for x32 or arm64's ILP32, whose pointers are 4 bytes: swapcontext there.

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) &&                        \
    (((defined(__x86_64__) || defined(__aarch64__)) && defined(__LP64__)) || \
     (defined(__arm__) && defined(__ARM_PCS_VFP)))
#define LOADER_OWN_STACK_SWITCH 1

extern "C" {

// Saves this stack's registers on it, stores its top in *save_top, and goes on
// on the stack whose top is next_top, as its last switch (or its start) left it.
void loader_switch_stack(void** save_top, void* next_top);

// Lays out a new stack ending at end (its highest address) so that the first
// switch to the top returned calls entry(argument). entry must never return.
void* loader_prepare_stack(void* end, void (*entry)(void*), void* argument);

// Nonzero when this thread runs with a shadow stack (CET on x86-64, GCS on
// arm64), which our switch would break: then the stacks go by swapcontext.
int loader_shadow_stack_on();
}

#endif
