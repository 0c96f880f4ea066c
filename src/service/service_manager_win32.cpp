#include "service/service_manager.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/exit_codes.h"
#include "service/data_folder.h"
#include "service/service_names.h"

namespace varnel::service {

namespace {

constexpr DWORD kRestartDelayMs = 60'000;
constexpr DWORD kFailureCountReset = 24 * 3600;  // s without failure before the count restarts
constexpr DWORD kPreshutdownMs = 15'000;
constexpr auto kStateWait = std::chrono::seconds(30);

// A refusal of the system, with what was being done and its code.
class SystemRefused : public std::runtime_error {
 public:
  SystemRefused(const std::string& what, DWORD code)
      : std::runtime_error(what + " (win error code: " + std::to_string(code) + ")"), code_(code) {}
  DWORD code() const { return code_; }

 private:
  DWORD code_;
};

class Handle {
 public:
  explicit Handle(SC_HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) {
      CloseServiceHandle(handle_);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

SC_HANDLE Checked(SC_HANDLE handle, const std::string& what) {
  if (handle == nullptr) {
    throw SystemRefused(what, GetLastError());
  }
  return handle;
}

void Check(BOOL ok, const std::string& what) {
  if (ok == 0) {
    throw SystemRefused(what, GetLastError());
  }
}

Handle OpenManager(DWORD access) {
  return Handle(Checked(OpenSCManagerW(nullptr, nullptr, access), "opening the service manager"));
}

Handle OpenOurService(SC_HANDLE manager, DWORD access) {
  return Handle(
      Checked(OpenServiceW(manager, kServiceName, access), "opening the service VarnelClockSync"));
}

SERVICE_STATUS_PROCESS Query(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  Check(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                             sizeof status, &needed),
        "asking the service's state");
  return status;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "STOPPED";
    case SERVICE_START_PENDING:
      return "START_PENDING";
    case SERVICE_STOP_PENDING:
      return "STOP_PENDING";
    case SERVICE_RUNNING:
      return "RUNNING";
    default:
      return "PAUSED";
  }
}

void PrintState(const SERVICE_STATUS_PROCESS& status) {
  (void)std::printf("VarnelClockSync: %s", StateName(status.dwCurrentState));
  if (status.dwCurrentState == SERVICE_RUNNING) {
    (void)std::printf(" (process %lu)", status.dwProcessId);
  } else if (status.dwCurrentState == SERVICE_STOPPED &&
             status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
    (void)std::printf(" (exit code %lu: see sync.log in the data folder)",
                      status.dwServiceSpecificExitCode);
  }
  (void)std::printf("\n");
  (void)std::fflush(stdout);
}

// Waits while the service is in `pending`, up to kStateWait.
SERVICE_STATUS_PROCESS WaitWhile(SC_HANDLE service, DWORD pending) {
  const auto give_up = std::chrono::steady_clock::now() + kStateWait;
  SERVICE_STATUS_PROCESS status = Query(service);
  while (status.dwCurrentState == pending && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status = Query(service);
  }
  return status;
}

// The Event Log finds the messages in this program's resources.
void RegisterEventLogSource(const std::wstring& program) {
  HKEY key = nullptr;
  const LSTATUS created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0,
                                          KEY_SET_VALUE, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) {
    throw SystemRefused("registering the Event Log source", static_cast<DWORD>(created));
  }
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(program.c_str()),
                 static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
  RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                 sizeof types);
  RegCloseKey(key);
}

std::wstring ThisProgram() {
  std::array<wchar_t, 32768> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

// Settings that older systems (and Wine) do not know are left out, with a note.
void ConfigureIfKnown(SC_HANDLE service, DWORD level, void* info, const char* what) {
  if (ChangeServiceConfig2W(service, level, info) != 0) {
    return;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_LEVEL && error != ERROR_INVALID_PARAMETER) {
    throw SystemRefused(std::string("setting ") + what, error);
  }
  (void)std::printf("note: this system does not take the setting of %s (win error code: %lu)\n",
                    what, error);
}

void Configure(SC_HANDLE service) {
  std::wstring description = kDescription;
  SERVICE_DESCRIPTIONW about{description.data()};
  Check(ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &about),
        "setting the description");
  SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
  ConfigureIfKnown(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed, "the delayed start");
  std::array<SC_ACTION, 3> actions{{{SC_ACTION_RESTART, kRestartDelayMs},
                                    {SC_ACTION_RESTART, kRestartDelayMs},
                                    {SC_ACTION_NONE, 0}}};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = kFailureCountReset;
  failure.cActions = static_cast<DWORD>(actions.size());
  failure.lpsaActions = actions.data();
  Check(ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure),
        "setting the recovery");
  // A stop with an error (a config that cannot be used) counts as a failure too, not only a crash.
  SERVICE_FAILURE_ACTIONS_FLAG on_error{TRUE};
  ConfigureIfKnown(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_error,
                   "the recovery on errors");
  SERVICE_PRESHUTDOWN_INFO preshutdown{kPreshutdownMs};
  ConfigureIfKnown(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown, "the shutdown time");
}

int Install() {
  const Handle manager = OpenManager(SC_MANAGER_CREATE_SERVICE);
  const std::wstring program = ThisProgram();
  const std::wstring command = L"\"" + program + L"\" " + kRunArguments;
  const Handle service(
      Checked(CreateServiceW(manager.get(), kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                             command.c_str(), nullptr, nullptr, nullptr, kAccount, L""),
              "creating the service VarnelClockSync"));
  Configure(service.get());
  RegisterEventLogSource(program);
  (void)std::printf(
      "VarnelClockSync installed: starts with Windows, keeps the displays of %s right\n",
      NarrowPath(DataFolder() + L"\\sync.toml").c_str());
  return host::kExitOk;
}

int Reconfigure() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service = OpenOurService(manager.get(), SERVICE_CHANGE_CONFIG | SERVICE_START);
  Configure(service.get());
  return host::kExitOk;
}

int Uninstall() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service =
      OpenOurService(manager.get(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS stopped{};
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &stopped) != 0) {
    WaitWhile(service.get(), SERVICE_STOP_PENDING);
  }
  Check(DeleteService(service.get()), "removing the service VarnelClockSync");
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kEventSourceKey);
  (void)std::printf("VarnelClockSync removed (its config and log stay in %s)\n",
                    NarrowPath(DataFolder()).c_str());
  return host::kExitOk;
}

int Start() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service = OpenOurService(manager.get(), SERVICE_START | SERVICE_QUERY_STATUS);
  Check(StartServiceW(service.get(), 0, nullptr), "starting the service VarnelClockSync");
  const SERVICE_STATUS_PROCESS status = WaitWhile(service.get(), SERVICE_START_PENDING);
  PrintState(status);
  return status.dwCurrentState == SERVICE_RUNNING ? host::kExitOk : host::kExitUnknown;
}

int Stop() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service = OpenOurService(manager.get(), SERVICE_STOP | SERVICE_QUERY_STATUS);
  SERVICE_STATUS ignored{};
  Check(ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored),
        "stopping the service VarnelClockSync");
  const SERVICE_STATUS_PROCESS status = WaitWhile(service.get(), SERVICE_STOP_PENDING);
  PrintState(status);
  return status.dwCurrentState == SERVICE_STOPPED ? host::kExitOk : host::kExitUnknown;
}

// What changed, or why the config was refused, is the service's log's to tell.
int Reload() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service = OpenOurService(manager.get(), SERVICE_PAUSE_CONTINUE);
  SERVICE_STATUS ignored{};
  Check(ControlService(service.get(), SERVICE_CONTROL_PARAMCHANGE, &ignored),
        "asking the service VarnelClockSync to reload its config");
  (void)std::printf("VarnelClockSync: reloading %s (its log tells what changed)\n",
                    NarrowPath(DataFolder() + L"\\sync.toml").c_str());
  return host::kExitOk;
}

int Status() {
  const Handle manager = OpenManager(SC_MANAGER_CONNECT);
  const Handle service = OpenOurService(manager.get(), SERVICE_QUERY_STATUS);
  const SERVICE_STATUS_PROCESS status = Query(service.get());
  PrintState(status);
  return status.dwCurrentState == SERVICE_RUNNING ? host::kExitOk : host::kExitUnknown;
}

// Runs one action, turning the system's refusals into a message and an exit code.
int Guarded(const char* verb, int (*action)()) {
  try {
    return action();
  } catch (const SystemRefused& error) {
    if (error.code() == ERROR_ACCESS_DENIED) {
      (void)std::fprintf(stderr,
                         "varnel-clock service %s: administrator rights are needed: run it from "
                         "a command prompt opened with \"Run as administrator\"\n",
                         verb);
      return host::kExitNoPermission;
    }
    if (error.code() == ERROR_SERVICE_DOES_NOT_EXIST) {
      (void)std::fprintf(stderr, "varnel-clock service %s: VarnelClockSync is not installed\n",
                         verb);
      return host::kExitUnknown;
    }
    (void)std::fprintf(stderr, "varnel-clock service %s: %s\n", verb, error.what());
    return host::kExitInternal;
  } catch (const std::exception& error) {
    (void)std::fprintf(stderr, "varnel-clock service %s: %s\n", verb, error.what());
    return host::kExitInternal;
  }
}

}  // namespace

int InstallOurService() { return Guarded("install", &Install); }
int ConfigureOurService() { return Guarded("configure", &Reconfigure); }
int UninstallOurService() { return Guarded("uninstall", &Uninstall); }
int StartOurService() { return Guarded("start", &Start); }
int StopOurService() { return Guarded("stop", &Stop); }
int ReloadOurService() { return Guarded("reload", &Reload); }
int QueryOurService() { return Guarded("status", &Status); }

}  // namespace varnel::service
