// The service keeps the displays of %ProgramData%\Varnel Setup Clock\sync.toml right. Its own
// log is sync.log beside it; the Event Log gets the start, stop, sets, displays gone or back and
// errors. A config that cannot be used stops it with its exit code as the service-specific error,
// which `sc query` shows.
#include "service/service_host.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "host/exit_codes.h"
#include "service/data_folder.h"
#include "service/engine_seam.h"
#include "service/service_log.h"
#include "service/service_names.h"

namespace varnel::service {

namespace {

// The engine releases every line within a second or two; the hint leaves room for a slow line.
constexpr DWORD kStopWaitHint = 15'000;
constexpr DWORD kStartWaitHint = 5'000;
constexpr auto kCheckpointPeriod = std::chrono::seconds(1);

EngineControl g_control;
std::atomic<bool> g_stopping{false};
std::atomic<int> g_exit_code{host::kExitOk};

std::mutex g_status_mutex;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};

void ReportStatus(DWORD state, DWORD wait_hint = 0, int exit_code = host::kExitOk) {
  const std::lock_guard<std::mutex> lock(g_status_mutex);
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = state == SERVICE_RUNNING
                                    ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN |
                                          SERVICE_ACCEPT_TIMECHANGE | SERVICE_ACCEPT_PARAMCHANGE
                                    : 0;
  g_status.dwWin32ExitCode = exit_code == host::kExitOk ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  g_status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_code);
  g_status.dwCheckPoint = pending ? g_status.dwCheckPoint + 1 : 0;
  g_status.dwWaitHint = wait_hint;
  SetServiceStatus(g_status_handle, &g_status);
}

// On the dispatcher's thread (the program's main thread).
DWORD WINAPI OnControl(DWORD control, DWORD /*type*/, LPVOID /*data*/, LPVOID /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
      if (!g_stopping.exchange(true)) {
        ReportStatus(SERVICE_STOP_PENDING, kStopWaitHint);
        g_control.Stop();
      }
      return NO_ERROR;
    case SERVICE_CONTROL_TIMECHANGE:
      g_control.ClockStepped();
      return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
      g_control.Reload();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

int RunEngineReporting(ServiceLog& log, const std::string& config) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  int exit_code = host::kExitInternal;
  std::thread engine([&] {
    int code = host::kExitInternal;
    try {
      code = RunEngine(config, log.Sink(), g_control);
    } catch (const std::exception& error) {
      log.Note(std::string("cannot run: ") + error.what(), sync::LogEvent::kError);
    }
    const std::lock_guard<std::mutex> lock(mutex);
    exit_code = code;
    done = true;
    ended.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, kCheckpointPeriod, [&] { return done; })) {
      if (g_stopping) {
        ReportStatus(SERVICE_STOP_PENDING, kStopWaitHint);  // still under way: the next checkpoint
      }
    }
  }
  engine.join();
  return exit_code;
}

void WINAPI ServiceMain(DWORD /*argc*/, LPWSTR* /*argv*/) {
  g_status_handle = RegisterServiceCtrlHandlerExW(kServiceName, OnControl, nullptr);
  if (g_status_handle == nullptr) {
    g_exit_code = host::kExitInternal;
    return;
  }
  ReportStatus(SERVICE_START_PENDING, kStartWaitHint);
  int exit_code = host::kExitInternal;
  try {
    const std::wstring folder = DataFolder();
    // A relative csv path in the config lands in the data folder.
    SetCurrentDirectoryW(folder.c_str());
    ServiceLog log(folder + L"\\sync.log");
    const std::string config = NarrowPath(folder + L"\\sync.toml");
    log.Note("service: started, config " + config, sync::LogEvent::kStarted);
    // Running once the config has been read: a config that cannot be used stops the service
    // before it ever runs, and `service start` says so.
    g_control.WhenRunning([] { ReportStatus(SERVICE_RUNNING); });
    exit_code = RunEngineReporting(log, config);
    log.Note("service: stopped" + (exit_code == host::kExitOk
                                       ? std::string()
                                       : ", exit code " + std::to_string(exit_code)),
             sync::LogEvent::kStopped);
  } catch (const std::exception& error) {
    ServiceLog log(L"");
    log.Note(std::string("cannot run: ") + error.what(), sync::LogEvent::kError);
  }
  g_exit_code = exit_code;
  ReportStatus(SERVICE_STOPPED, 0, exit_code);
}

}  // namespace

int RunServiceDispatcher() {
  std::wstring name = kServiceName;
  const SERVICE_TABLE_ENTRYW table[] = {{name.data(), &ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherW(table) != 0) {
    return g_exit_code;
  }
  if (GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
    (void)std::fprintf(stderr,
                       "varnel-clock service run: only the service manager starts this "
                       "(varnel-clock service start, or sc start VarnelClockSync)\n");
    return host::kExitUsage;
  }
  (void)std::fprintf(
      stderr, "varnel-clock service run: the service manager refused (win error code: %lu)\n",
      GetLastError());
  return host::kExitInternal;
}

}  // namespace varnel::service
