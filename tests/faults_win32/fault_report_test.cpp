// A fault in a program of ours must reach its exception handlers as Windows reports it: the
// exception code, an access violation's read/write flag and address, a breakpoint's address.
// Each fault happens in a thread of its own; a vectored handler notes the report and sends the
// thread to its end. Where the kernel refuses 32-bit code the win32 build runs this under qemu,
// and then it is the test of tools/i386_trapno, preloaded there: without it the access violations,
// the stack overflow and the privileged instruction came out as illegal instructions, the division
// as a floating-point fault, and the breakpoint one byte past its int3.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

namespace {

struct Report {
  DWORD code = 0;
  const void* address = nullptr;
  DWORD parameter_count = 0;
  ULONG_PTR parameters[EXCEPTION_MAXIMUM_PARAMETERS] = {};
  unsigned char instruction = 0;  // first byte at the reported address
};

// One fault at a time: the thread expected to fault, and the first report it raised.
volatile DWORD g_fault_thread = 0;
volatile LONG g_reports = 0;
Report g_report;

alignas(16) unsigned char g_end_stack[64 * 1024];

[[noreturn]] void EndFaultThread() { ExitThread(0); }

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  if (GetCurrentThreadId() != g_fault_thread) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (InterlockedIncrement(&g_reports) == 1) {
    g_report.code = record.ExceptionCode;
    g_report.address = record.ExceptionAddress;
    g_report.parameter_count = record.NumberParameters;
    for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i) {
      g_report.parameters[i] = record.ExceptionInformation[i];
    }
    g_report.instruction = *static_cast<const unsigned char*>(record.ExceptionAddress);
  }
  // Resume on a stack of our own (the thread's may be used up) in a function that ends it.
  const auto top = reinterpret_cast<ULONG_PTR>(g_end_stack + sizeof g_end_stack);
  CONTEXT& context = *pointers->ContextRecord;
#if defined(__x86_64__)
  context.Rsp = top - 64 - 8;  // as just after a call, with room for the callee's home area
  context.Rip = reinterpret_cast<DWORD64>(&EndFaultThread);
#else
  context.Esp = top - 64 - 4;
  context.Eip = reinterpret_cast<DWORD>(&EndFaultThread);
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs fault() in a new thread with a small stack and returns the report of its first exception.
Report ReportOf(LPTHREAD_START_ROUTINE fault, void* argument = nullptr) {
  g_report = Report{};
  g_reports = 0;
  void* handler = AddVectoredExceptionHandler(1, OnException);
  EXPECT_NE(handler, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 256 * 1024, fault, argument,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  EXPECT_NE(thread, nullptr);
  if (thread != nullptr) {
    g_fault_thread = id;
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0) << "the faulting thread hangs";
    CloseHandle(thread);
  }
  g_fault_thread = 0;
  RemoveVectoredExceptionHandler(handler);
  EXPECT_EQ(g_reports, 1) << "exceptions raised by the faulting thread";
  return g_report;
}

DWORD WINAPI ReadAddress(void* address) {
  return static_cast<DWORD>(*static_cast<volatile int*>(address));
}

DWORD WINAPI WriteAddress(void* address) {
  *static_cast<volatile int*>(address) = 1;
  return 0;
}

volatile int g_depth_limit = 0x7fffffff;

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == g_depth_limit) {
    return frame[0];
  }
  return Recurse(depth + 1) + frame[0];
}

DWORD WINAPI OverflowStack(void*) { return static_cast<DWORD>(Recurse(0)); }

DWORD WINAPI DivideByZero(void*) {
  volatile int dividend = 7;  // volatile both: GCC turns 1 / x into comparisons, with no idiv
  volatile int zero = 0;
  volatile int quotient = dividend / zero;
  return static_cast<DWORD>(quotient);
}

DWORD WINAPI ExecuteUndefinedInstruction(void*) {
  __builtin_trap();  // ud2
}

DWORD WINAPI ExecuteHalt(void*) {
  __asm__ volatile("hlt");
  return 0;
}

DWORD WINAPI Break(void*) {
  DebugBreak();
  return 0;
}

void* const kUnmappedLow = reinterpret_cast<void*>(0x10);
void* const kUnmappedWrite = reinterpret_cast<void*>(0x20);

TEST(FaultReport, ReadOfAnUnmappedAddressIsAnAccessViolationReadingThatAddress) {
  const Report report = ReportOf(ReadAddress, kUnmappedLow);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << std::hex << report.code;
  ASSERT_EQ(report.parameter_count, 2u);
  EXPECT_EQ(report.parameters[0], 0u) << "0 = read";
  EXPECT_EQ(report.parameters[1], reinterpret_cast<ULONG_PTR>(kUnmappedLow));
}

TEST(FaultReport, WriteToAnUnmappedAddressIsAnAccessViolationWritingThatAddress) {
  const Report report = ReportOf(WriteAddress, kUnmappedWrite);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << std::hex << report.code;
  ASSERT_EQ(report.parameter_count, 2u);
  EXPECT_EQ(report.parameters[0], 1u) << "1 = write";
  EXPECT_EQ(report.parameters[1], reinterpret_cast<ULONG_PTR>(kUnmappedWrite));
}

TEST(FaultReport, WriteToAReadOnlyPageIsAnAccessViolationWritingThatPage) {
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);
  DWORD was = 0;
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READONLY, &was));
  const Report report = ReportOf(WriteAddress, page);
  VirtualFree(page, 0, MEM_RELEASE);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << std::hex << report.code;
  ASSERT_EQ(report.parameter_count, 2u);
  EXPECT_EQ(report.parameters[0], 1u) << "1 = write";
  EXPECT_EQ(report.parameters[1], reinterpret_cast<ULONG_PTR>(page));
}

TEST(FaultReport, EndlessRecursionIsAStackOverflow) {
  const Report report = ReportOf(OverflowStack);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)) << std::hex << report.code;
}

TEST(FaultReport, IntegerDivisionByZeroIsReportedAsSuch) {
  const Report report = ReportOf(DivideByZero);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO))
      << std::hex << report.code;
}

TEST(FaultReport, AnUndefinedInstructionStaysAnIllegalInstruction) {
  const Report report = ReportOf(ExecuteUndefinedInstruction);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_ILLEGAL_INSTRUCTION))
      << std::hex << report.code;
  EXPECT_EQ(report.instruction, 0x0f) << "ud2 is 0f 0b";
}

TEST(FaultReport, APrivilegedInstructionIsAPrivilegedInstruction) {
  const Report report = ReportOf(ExecuteHalt);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_PRIV_INSTRUCTION)) << std::hex << report.code;
  EXPECT_EQ(report.instruction, 0xf4) << "hlt";
}

TEST(FaultReport, ABreakpointIsReportedAtItsInt3) {
  const Report report = ReportOf(Break);
  EXPECT_EQ(report.code, static_cast<DWORD>(EXCEPTION_BREAKPOINT)) << std::hex << report.code;
  EXPECT_EQ(report.instruction, 0xcc) << "the reported address is the int3 itself";
}

}  // namespace
