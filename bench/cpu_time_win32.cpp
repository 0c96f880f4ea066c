#include <windows.h>

#include "cpu_time.h"

namespace varnel::bench {

namespace {

unsigned long long Ticks(const FILETIME& f) {
  return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

}  // namespace

std::chrono::nanoseconds ThreadCpuTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return std::chrono::nanoseconds((Ticks(kernel) + Ticks(user)) * 100ULL);
}

std::chrono::nanoseconds ProcessCpuTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return std::chrono::nanoseconds((Ticks(kernel) + Ticks(user)) * 100ULL);
}

}  // namespace varnel::bench
