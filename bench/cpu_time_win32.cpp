#include <windows.h>

#include "cpu_time.h"

namespace varnel::bench {

std::chrono::nanoseconds ThreadCpuTime() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& f) {
    return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100ULL);
}

}  // namespace varnel::bench
