// Watches the System Clock field of the Windows program, started here in the same (Wine) session,
// for SECONDS and prints how soon after each change of second the field changed:
//
//   tick_watch.exe VarnelSetupClock.exe SECONDS
//
// The field is read through WM_GETTEXT after each Sleep(1), so each delay is the moment the change
// was seen: under Wine about a millisecond after it happened. (On Windows itself Sleep(1) lasts a
// scheduler tick unless the resolution is raised, which would change the program's timer too.)
// Exits 0 when no second was skipped or late, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tick_stats.h"
#include "ui/win32/control_ids.h"

namespace {

struct LocalNow {
  int second_of_day;
  std::int64_t nanosecond;
};

LocalNow Now() {
  FILETIME utc{};
  GetSystemTimePreciseAsFileTime(&utc);
  ULARGE_INTEGER ticks{};
  ticks.LowPart = utc.dwLowDateTime;
  ticks.HighPart = utc.dwHighDateTime;
  SYSTEMTIME utc_fields{};
  SYSTEMTIME local{};
  FileTimeToSystemTime(&utc, &utc_fields);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &local);
  return {local.wHour * 3600 + local.wMinute * 60 + local.wSecond,
          static_cast<std::int64_t>(ticks.QuadPart % 10'000'000ULL) * 100};
}

std::string FieldText(HWND field) {
  char text[64] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(field, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                           SMTO_NORMAL, 5000, &copied)) {
    return {};
  }
  return std::string(text, copied < sizeof text ? copied : sizeof text - 1);
}

HWND WaitForWindow(DWORD process_id) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    HWND window = FindWindowA(nullptr, varnel::win32::kMainWindowCaption);
    DWORD owner = 0;
    if (window != nullptr) {
      GetWindowThreadProcessId(window, &owner);
    }
    if (window != nullptr && owner == process_id && IsWindowVisible(window)) {
      return window;
    }
    Sleep(100);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    static_cast<void>(std::fprintf(stderr, "usage: tick_watch APP.exe SECONDS\n"));
    return 2;
  }
  const long seconds = std::strtol(argv[2], nullptr, 10);
  std::string command_line = std::string("\"") + argv[1] + "\"";
  std::vector<char> command(command_line.begin(), command_line.end());
  command.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    static_cast<void>(std::fprintf(stderr, "tick_watch: cannot start %s\n", argv[1]));
    return 2;
  }
  const HWND window = WaitForWindow(process.dwProcessId);
  const HWND field =
      window != nullptr ? GetDlgItem(window, varnel::win32::kSystemClockId) : nullptr;
  int status = 2;
  if (field != nullptr) {
    varnel::bench::TickStats stats;
    std::string last = FieldText(field);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    while (GetTickCount64() < end) {
      const std::string text = FieldText(field);
      const LocalNow seen = Now();
      if (text != last) {
        stats.Add(text, seen.second_of_day, seen.nanosecond);
        last = text;
      }
      Sleep(1);
    }
    static_cast<void>(std::printf("windows build: %s\n", stats.Summary().c_str()));
    status = stats.Clean() ? 0 : 1;
  } else {
    static_cast<void>(std::fprintf(stderr, "tick_watch: the window did not appear\n"));
  }
  PostMessageA(window, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 3);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}
