/*
 * Preloaded by scripts/emulate-i386 into every process of an emulated 32-bit x86 run.
 *
 * qemu-i386 hands a signal handler a context whose trapno is -1, where the kernel would give the
 * number of the CPU exception (14 page fault, 13 general protection, ...). 32-bit Wine's fault
 * handlers decide on trapno alone, so under qemu every access violation and stack overflow came
 * out as an illegal instruction. This library wraps the handlers that a program installs for
 * SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGTRAP: for a fault signal sent by the "CPU" (si_code > 0)
 * whose trapno is -1 it writes the number the kernel would have written, then calls the handler.
 * The error code (sigcontext.err: write, present, user) is qemu's own and already right.
 *
 * Built twice (CMakeLists.txt beside): with -m32, the real thing, and natively, where it does
 * nothing, so that LD_PRELOAD=.../$LIB/... suits the 32- and the 64-bit processes alike.
 *
 * The wrapper runs before Wine has restored its segment registers, so it touches no
 * thread-local storage: no errno, no stack protector (-fno-stack-protector), no libc call.
 */
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <ucontext.h>

#if defined(__i386__)

/* CPU exception numbers, as the kernel puts them in sigcontext.trapno. */
enum {
  kDivideError = 0,
  kDebug = 1,
  kBreakpoint = 3,
  kBoundRange = 5,
  kInvalidOpcode = 6,
  kGeneralProtection = 13,
  kPageFault = 14,
  kX87Error = 16,
  kAlignmentCheck = 17,
};

typedef void (*SigInfoHandler)(int, siginfo_t*, void*);
typedef int (*SigactionFunction)(int, const struct sigaction*, struct sigaction*);

static SigactionFunction next_sigaction;
/* The program's own handler for each mended signal; NULL while it has none of its own. */
static SigInfoHandler handlers[NSIG];

/* The trap number the kernel gives for this signal and si_code, or -1 when it gives none. */
static int kernel_trap_number(int sig, int code) {
  if (code <= 0) {
    return -1; /* sent by a process (kill, tgkill, sigqueue), not by a fault */
  }
  switch (sig) {
    case SIGSEGV:
      if (code == SI_KERNEL) {
        return kGeneralProtection; /* also qemu's INTO and BOUND */
      }
      return code == SEGV_BNDERR ? kBoundRange : kPageFault; /* MAPERR, ACCERR, PKUERR */
    case SIGBUS:
      if (code == BUS_ADRALN) {
        return kAlignmentCheck;
      }
      return code == SI_KERNEL ? kGeneralProtection : kPageFault; /* past a file's end */
    case SIGILL:
      return kInvalidOpcode;
    case SIGFPE:
      /* qemu raises no SSE exception, so the others are the x87's */
      return code == FPE_INTDIV || code == FPE_INTOVF ? kDivideError : kX87Error;
    case SIGTRAP:
      /* int3 arrives as SI_KERNEL, a single step or hardware breakpoint as TRAP_*. */
      return code == SI_KERNEL ? kBreakpoint : kDebug;
    default:
      return -1;
  }
}

static int is_mended(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static void mend_and_forward(int sig, siginfo_t* info, void* context) {
  ucontext_t* uc = context;
  if (uc->uc_mcontext.gregs[REG_TRAPNO] == -1) {
    int trap = kernel_trap_number(sig, info->si_code);
    if (trap >= 0) {
      uc->uc_mcontext.gregs[REG_TRAPNO] = trap;
    }
  }
  SigInfoHandler handler = __atomic_load_n(&handlers[sig], __ATOMIC_ACQUIRE);
  if (handler) {
    handler(sig, info, context);
  }
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): libc's are reserved
int sigaction(int sig, const struct sigaction* act, struct sigaction* old) {
  if (!next_sigaction) {
    void* symbol = dlsym(RTLD_NEXT, "sigaction");
    /* ISO C has no cast from an object pointer to a function pointer */
    memcpy(&next_sigaction, &symbol, sizeof next_sigaction);  // NOLINT(clang-analyzer-security*)
  }
  if (sig <= 0 || sig >= NSIG || !is_mended(sig)) {
    return next_sigaction(sig, act, old);
  }

  SigInfoHandler previous = __atomic_load_n(&handlers[sig], __ATOMIC_ACQUIRE);
  struct sigaction wrapped;
  const struct sigaction* request = act;
  int wraps = act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction &&
              act->sa_handler != SIG_IGN && act->sa_handler != SIG_DFL;
  if (wraps) {
    wrapped = *act;
    wrapped.sa_sigaction = mend_and_forward;
    request = &wrapped;
    /* Set before the wrapper can first run for this handler. */
    __atomic_store_n(&handlers[sig], act->sa_sigaction, __ATOMIC_RELEASE);
  }
  int result = next_sigaction(sig, request, old);
  if (result != 0) {
    if (wraps) {
      __atomic_store_n(&handlers[sig], previous, __ATOMIC_RELEASE);
    }
    return result;
  }
  if (act && !wraps) {
    __atomic_store_n(&handlers[sig], NULL, __ATOMIC_RELEASE);
  }
  /* The program sees its own handler, never the wrapper. */
  if (old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == mend_and_forward) {
    old->sa_sigaction = previous;
  }
  return 0;
}
#endif /* 64-bit processes: nothing to mend */
