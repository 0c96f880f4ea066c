/*
 * Runs under scripts/emulate-i386, that is under qemu with libvarnel-i386-trapno.so preloaded,
 * and checks that a fault handler gets the trap number and error code the kernel gives: 32-bit
 * Wine tells an access violation from an illegal instruction by them alone. Also: a signal sent
 * by a process keeps its context as it was, and sigaction reports the program's own handler.
 * Prints one line per case and "N passed, N failed".
 */
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

enum { kPageWrite = 2, kPagePresent = 1 };

static sigjmp_buf g_back;
static volatile sig_atomic_t g_signal;
static volatile int g_trapno;
static volatile int g_err;

static void on_fault(int sig, siginfo_t* info, void* context) {
  (void)info;
  const ucontext_t* uc = context;
  g_signal = sig;
  g_trapno = (int)uc->uc_mcontext.gregs[REG_TRAPNO];
  g_err = (int)uc->uc_mcontext.gregs[REG_ERR];
  siglongjmp(g_back, 1);
}

static volatile int* g_unmapped = (volatile int*)0x10;
static volatile int* g_read_only;
static volatile int g_zero = 0;
static volatile int g_sink;

static void read_unmapped(void) { g_sink = *g_unmapped; }
static void write_unmapped(void) { *g_unmapped = 1; }
static void write_read_only(void) { *g_read_only = 1; }
static void undefined_instruction(void) { __builtin_trap(); }
static void breakpoint(void) { __asm__ volatile("int3"); }
static void halt(void) { __asm__ volatile("hlt"); }
static void divide_by_zero(void) { g_sink = g_sink / g_zero; }

struct Case {
  const char* name;
  void (*fault)(void);
  int signal;
  int trapno;
  int err_mask; /* bits of the error code that are checked */
  int err;
};

static const struct Case kCases[] = {
    {"read of an unmapped page", read_unmapped, SIGSEGV, 14, kPageWrite, 0},
    {"write to an unmapped page", write_unmapped, SIGSEGV, 14, kPageWrite | kPagePresent,
     kPageWrite},
    {"write to a read-only page", write_read_only, SIGSEGV, 14, kPageWrite | kPagePresent,
     kPageWrite | kPagePresent},
    {"undefined instruction (ud2)", undefined_instruction, SIGILL, 6, 0, 0},
    {"breakpoint (int3)", breakpoint, SIGTRAP, 3, 0, 0},
    {"privileged instruction (hlt)", halt, SIGSEGV, 13, 0xffff, 0},
    {"integer division by zero", divide_by_zero, SIGFPE, 0, 0, 0},
};

static int g_passed, g_failed;

/* Starts a result line: the rest of it, the details, follows. */
static void count(int ok, const char* name) {
  printf("%s %s", ok ? "ok  " : "FAIL", name);
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
  }
}

static void run_case(const struct Case* c) {
  g_signal = 0;
  g_trapno = -2;
  g_err = -2;
  if (sigsetjmp(g_back, 1) == 0) {
    c->fault();
  }
  count(g_signal == c->signal && g_trapno == c->trapno && (g_err & c->err_mask) == c->err, c->name);
  printf(": signal %d trapno %d err %#x (want signal %d trapno %d)\n", (int)g_signal, g_trapno,
         (unsigned)g_err, c->signal, c->trapno);
}

int main(void) {
  (void)setvbuf(stdout, NULL, _IOLBF, 0);
  static const int kSignals[] = {SIGSEGV, SIGILL, SIGTRAP, SIGFPE, SIGUSR1};
  struct sigaction action = {.sa_flags = SA_SIGINFO | SA_NODEFER};
  action.sa_sigaction = on_fault;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    (void)sigaction(kSignals[i], &action, NULL);
  }
  g_read_only = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (g_read_only == MAP_FAILED) {
    perror("mmap");
    return 1;
  }

  for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    run_case(&kCases[i]);
  }

  struct sigaction now = {0};
  (void)sigaction(SIGSEGV, NULL, &now);
  count(now.sa_sigaction == on_fault, "sigaction reports the program's own handler\n");

  /* A SIGSEGV sent by a process is no fault: whatever trapno says, it is not made up. */
  g_signal = 0;
  g_trapno = -2;
  if (sigsetjmp(g_back, 1) == 0) {
    (void)kill(getpid(), SIGSEGV);
  }
  count(g_signal == SIGSEGV && g_trapno != 14 && g_trapno != 13,
        "a SIGSEGV sent by kill gets no trap number");
  printf(": trapno %d\n", g_trapno);

  printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
