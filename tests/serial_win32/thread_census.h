// The threads of this process right now, to show that the port leaves none behind.
#pragma once

#include <tlhelp32.h>
#include <windows.h>

#include <chrono>
#include <set>
#include <thread>

namespace varnel::testing {

inline std::set<DWORD> OwnThreads() {
  std::set<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return ids;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
      ids.insert(entry.th32ThreadID);
    }
  }
  CloseHandle(snapshot);
  return ids;
}

// Threads that are not in `before`, once those that are ending have had `grace` to go.
inline std::set<DWORD> ThreadsAddedSince(
    const std::set<DWORD>& before, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    std::set<DWORD> added;
    for (const DWORD id : OwnThreads()) {
      if (before.count(id) == 0) {
        added.insert(id);
      }
    }
    if (added.empty() || std::chrono::steady_clock::now() >= deadline) {
      return added;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace varnel::testing
