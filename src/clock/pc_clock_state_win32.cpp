// Windows exposes no "synchronised" flag or error estimate through a documented call. What it
// does expose: whether the Windows Time service runs, and whether the clock is being adjusted
// (GetSystemTimeAdjustment: adjustment on means a time service is steering the clock). Both
// together count as synchronised; either missing as not; no error estimate.
#include <windows.h>

#include "clock/pc_clock_state.h"

namespace varnel {

namespace {

// nullopt when the service manager cannot be asked.
std::optional<bool> TimeServiceRuns() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    return std::nullopt;
  }
  std::optional<bool> runs;
  SC_HANDLE service = OpenServiceA(manager, "W32Time", SERVICE_QUERY_STATUS);
  if (service != nullptr) {
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service, &status)) {
      runs = status.dwCurrentState == SERVICE_RUNNING;
    }
    CloseServiceHandle(service);
  } else if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    runs = false;
  }
  CloseServiceHandle(manager);
  return runs;
}

}  // namespace

PcClockState ReadPcClockState() {
  PcClockState state;
  DWORD adjustment = 0;
  DWORD increment = 0;
  BOOL adjustment_disabled = TRUE;
  const bool known = GetSystemTimeAdjustment(&adjustment, &increment, &adjustment_disabled) != 0;
  const std::optional<bool> service = TimeServiceRuns();
  state.source = std::string("Windows Time service ") +
                 (service ? (*service ? "running" : "not running") : "unknown") +
                 ", clock adjustment " + (known ? (adjustment_disabled ? "off" : "on") : "unknown");
  if (!known || !service) {
    return state;
  }
  state.sync = *service && !adjustment_disabled ? PcClockState::Sync::kSynchronised
                                                : PcClockState::Sync::kUnsynchronised;
  return state;
}

}  // namespace varnel
