// The stack switch for each CPU we build for, after each one's procedure call
// standard (the System V AMD64 psABI, Arm's AAPCS64 and AAPCS with VFP): what
// a called function must keep is saved and restored, with the floating-point
// control and status registers whole, as swapcontext keeps them (MXCSR and the
// x87 control word; FPCR and FPSR; FPSCR). The new stack's first switch
// "returns" into loader_stack_start, which calls the entry with its argument
// from two of those registers; its unwind information ends every backtrace there.
#include "stack_switch.hpp"

#if defined(LOADER_OWN_STACK_SWITCH)

#if defined(__x86_64__)

static_assert(sizeof(void*) == 8, "the switch stores a stack's top in 8 bytes (not for x32)");

// Indirect-branch tracking wants a landing pad where a function may be called from.
#if defined(__CET__) && (__CET__ & 1)
#define LOADER_BRANCH_TARGET "endbr64\n"
#else
#define LOADER_BRANCH_TARGET ""
#endif

// Frame (from its top up): MXCSR (4 bytes) and the x87 control word (2, and
// 2 unused), r15 r14 r13 r12 rbx rbp, then the return address. Loading
// either word holds up the pipeline: only when it differs from this side's.
asm(".text\n"
    ".p2align 4\n"
    ".globl loader_switch_stack\n"
    ".hidden loader_switch_stack\n"
    ".type loader_switch_stack, @function\n"
    "loader_switch_stack:\n"
    ".cfi_startproc\n" LOADER_BRANCH_TARGET
    "pushq %rbp\n"
    "pushq %rbx\n"
    "pushq %r12\n"
    "pushq %r13\n"
    "pushq %r14\n"
    "pushq %r15\n"
    "subq $8, %rsp\n"
    "stmxcsr (%rsp)\n"
    "fnstcw 4(%rsp)\n"
    "movl (%rsp), %eax\n"
    "movzwl 4(%rsp), %ecx\n"
    "movq %rsp, (%rdi)\n"
    "movq %rsi, %rsp\n"
    "cmpl (%rsp), %eax\n"
    "je 1f\n"
    "ldmxcsr (%rsp)\n"
    "1:\n"
    "cmpw 4(%rsp), %cx\n"
    "je 2f\n"
    "fldcw 4(%rsp)\n"
    "2:\n"
    "addq $8, %rsp\n"
    "popq %r15\n"
    "popq %r14\n"
    "popq %r13\n"
    "popq %r12\n"
    "popq %rbx\n"
    "popq %rbp\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_switch_stack, .-loader_switch_stack\n"

    // The entry in r12, its argument in rbx; the stack 16-aligned at the call.
    ".p2align 4\n"
    ".type loader_stack_start, @function\n"
    "loader_stack_start:\n"
    ".cfi_startproc\n"
    ".cfi_undefined rip\n"
    "movq %rbx, %rdi\n"
    "callq *%r12\n"
    "ud2\n"
    ".cfi_endproc\n"
    ".size loader_stack_start, .-loader_stack_start\n"

    // rdi: the stack's end, rsi: entry, rdx: argument. The new stack starts
    // in the C library's default modes (glibc's _FPU_DEFAULT and MXCSR's at reset).
    ".p2align 4\n"
    ".globl loader_prepare_stack\n"
    ".hidden loader_prepare_stack\n"
    ".type loader_prepare_stack, @function\n"
    "loader_prepare_stack:\n"
    ".cfi_startproc\n" LOADER_BRANCH_TARGET
    "andq $-16, %rdi\n"
    "leaq -80(%rdi), %rax\n"
    "movq $0x037f00001f80, %rcx\n"
    "movq %rcx, 0(%rax)\n"
    "movq $0, 8(%rax)\n"
    "movq $0, 16(%rax)\n"
    "movq $0, 24(%rax)\n"
    "movq %rsi, 32(%rax)\n"
    "movq %rdx, 40(%rax)\n"
    "movq $0, 48(%rax)\n"
    "leaq loader_stack_start(%rip), %rcx\n"
    "movq %rcx, 56(%rax)\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_prepare_stack, .-loader_prepare_stack\n"

    // rdsspq leaves rax alone (a no-op) unless a shadow stack is on.
    ".p2align 4\n"
    ".globl loader_shadow_stack_on\n"
    ".hidden loader_shadow_stack_on\n"
    ".type loader_shadow_stack_on, @function\n"
    "loader_shadow_stack_on:\n"
    ".cfi_startproc\n" LOADER_BRANCH_TARGET
    "xorl %eax, %eax\n"
    "rdsspq %rax\n"
    "testq %rax, %rax\n"
    "setnz %al\n"
    "movzbl %al, %eax\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_shadow_stack_on, .-loader_shadow_stack_on\n");

#elif defined(__aarch64__)

static_assert(sizeof(void*) == 8, "the switch stores a stack's top in 8 bytes (not for ILP32)");

// Frame (from its top up): x19-x28, x29 (frame pointer), x30 (return), d8-d15,
// FPCR, FPSR. Writing either can stall the pipeline: only when it differs.
asm(".text\n"
    ".p2align 4\n"
    ".globl loader_switch_stack\n"
    ".hidden loader_switch_stack\n"
    ".type loader_switch_stack, %function\n"
    "loader_switch_stack:\n"
    ".cfi_startproc\n"
    "hint #34\n"  // bti c, where branch targets are checked; a no-op elsewhere
    "sub sp, sp, #176\n"
    "stp x19, x20, [sp, #0]\n"
    "stp x21, x22, [sp, #16]\n"
    "stp x23, x24, [sp, #32]\n"
    "stp x25, x26, [sp, #48]\n"
    "stp x27, x28, [sp, #64]\n"
    "stp x29, x30, [sp, #80]\n"
    "stp d8, d9, [sp, #96]\n"
    "stp d10, d11, [sp, #112]\n"
    "stp d12, d13, [sp, #128]\n"
    "stp d14, d15, [sp, #144]\n"
    "mrs x9, fpcr\n"
    "mrs x10, fpsr\n"
    "stp x9, x10, [sp, #160]\n"
    "mov x2, sp\n"
    "str x2, [x0]\n"
    "mov sp, x1\n"
    "ldp x11, x12, [sp, #160]\n"
    "cmp x11, x9\n"
    "b.eq 1f\n"
    "msr fpcr, x11\n"
    "1:\n"
    "cmp x12, x10\n"
    "b.eq 2f\n"
    "msr fpsr, x12\n"
    "2:\n"
    "ldp x19, x20, [sp, #0]\n"
    "ldp x21, x22, [sp, #16]\n"
    "ldp x23, x24, [sp, #32]\n"
    "ldp x25, x26, [sp, #48]\n"
    "ldp x27, x28, [sp, #64]\n"
    "ldp x29, x30, [sp, #80]\n"
    "ldp d8, d9, [sp, #96]\n"
    "ldp d10, d11, [sp, #112]\n"
    "ldp d12, d13, [sp, #128]\n"
    "ldp d14, d15, [sp, #144]\n"
    "add sp, sp, #176\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_switch_stack, .-loader_switch_stack\n"

    // The argument in x19, the entry in x20.
    ".p2align 4\n"
    ".type loader_stack_start, %function\n"
    "loader_stack_start:\n"
    ".cfi_startproc\n"
    ".cfi_undefined x30\n"
    "mov x0, x19\n"
    "blr x20\n"
    "brk #0\n"
    ".cfi_endproc\n"
    ".size loader_stack_start, .-loader_stack_start\n"

    // x0: the stack's end, x1: entry, x2: argument. FPCR and FPSR start at 0,
    // the C library's defaults (glibc's _FPU_DEFAULT).
    ".p2align 4\n"
    ".globl loader_prepare_stack\n"
    ".hidden loader_prepare_stack\n"
    ".type loader_prepare_stack, %function\n"
    "loader_prepare_stack:\n"
    ".cfi_startproc\n"
    "hint #34\n"
    "and x0, x0, #~15\n"
    "sub x0, x0, #176\n"
    "stp x2, x1, [x0, #0]\n"
    "stp xzr, xzr, [x0, #16]\n"
    "stp xzr, xzr, [x0, #32]\n"
    "stp xzr, xzr, [x0, #48]\n"
    "stp xzr, xzr, [x0, #64]\n"
    "adr x3, loader_stack_start\n"
    "stp xzr, x3, [x0, #80]\n"
    "stp xzr, xzr, [x0, #96]\n"
    "stp xzr, xzr, [x0, #112]\n"
    "stp xzr, xzr, [x0, #128]\n"
    "stp xzr, xzr, [x0, #144]\n"
    "stp xzr, xzr, [x0, #160]\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_prepare_stack, .-loader_prepare_stack\n"

    // chkfeat x16 (a hint, so a no-op before it existed) clears bit 0 when GCS is on.
    ".p2align 4\n"
    ".globl loader_shadow_stack_on\n"
    ".hidden loader_shadow_stack_on\n"
    ".type loader_shadow_stack_on, %function\n"
    "loader_shadow_stack_on:\n"
    ".cfi_startproc\n"
    "hint #34\n"
    "mov x16, #1\n"
    "hint #40\n"
    "eor x0, x16, #1\n"
    "ret\n"
    ".cfi_endproc\n"
    ".size loader_shadow_stack_on, .-loader_shadow_stack_on\n");

#elif defined(__arm__)

// In Arm state whatever the rest of the file is; the linker makes the calls
// from Thumb code interwork, and a return through lr goes back to either.
#if defined(__thumb__)
#define LOADER_FILE_STATE ".thumb\n"
#else
#define LOADER_FILE_STATE ".arm\n"
#endif

static_assert(sizeof(void*) == 4, "the switch stores a stack's top in 4 bytes");

// Frame (from its top up): FPSCR and a word for 8-byte alignment, d8-d15,
// r4-r11, ip (for 8-byte alignment), lr. FPSCR is written only when it differs.
asm(".text\n"
    ".syntax unified\n"
    ".arm\n"
    ".p2align 2\n"
    ".globl loader_switch_stack\n"
    ".hidden loader_switch_stack\n"
    ".type loader_switch_stack, %function\n"
    "loader_switch_stack:\n"
    "push {r4-r11, ip, lr}\n"
    "vpush {d8-d15}\n"
    "vmrs r2, fpscr\n"
    "push {r2, r3}\n"
    "str sp, [r0]\n"
    "mov sp, r1\n"
    "mov r1, r2\n"
    "pop {r2, r3}\n"
    "cmp r2, r1\n"
    "vmsrne fpscr, r2\n"
    "vpop {d8-d15}\n"
    "pop {r4-r11, ip, lr}\n"
    "bx lr\n"
    ".size loader_switch_stack, .-loader_switch_stack\n"

    // The argument in r4, the entry in r5; nothing unwinds past here.
    ".p2align 2\n"
    ".type loader_stack_start, %function\n"
    "loader_stack_start:\n"
    ".fnstart\n"
    ".cantunwind\n"
    "mov r0, r4\n"
    "blx r5\n"
    "udf #0\n"
    ".fnend\n"
    ".size loader_stack_start, .-loader_stack_start\n"

    // r0: the stack's end, r1: entry, r2: argument. FPSCR starts at 0, the C
    // library's default (glibc's _FPU_DEFAULT).
    ".p2align 2\n"
    ".globl loader_prepare_stack\n"
    ".hidden loader_prepare_stack\n"
    ".type loader_prepare_stack, %function\n"
    "loader_prepare_stack:\n"
    "bic r0, r0, #7\n"
    "sub r0, r0, #112\n"
    "mov r3, #0\n"
    "mov ip, #0\n"
    "1:\n"
    "str r3, [r0, ip]\n"
    "add ip, ip, #4\n"
    "cmp ip, #112\n"
    "blt 1b\n"
    "str r2, [r0, #72]\n"
    "str r1, [r0, #76]\n"
    "adr r3, loader_stack_start\n"
    "str r3, [r0, #108]\n"
    "bx lr\n"
    ".size loader_prepare_stack, .-loader_prepare_stack\n"

    // 32-bit Arm keeps no shadow stack.
    ".p2align 2\n"
    ".globl loader_shadow_stack_on\n"
    ".hidden loader_shadow_stack_on\n"
    ".type loader_shadow_stack_on, %function\n"
    "loader_shadow_stack_on:\n"
    "mov r0, #0\n"
    "bx lr\n"
    ".size loader_shadow_stack_on, .-loader_shadow_stack_on\n" LOADER_FILE_STATE);

#endif

#endif
