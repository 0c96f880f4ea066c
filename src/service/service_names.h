// How the service is known to Windows: to the service manager, in the Event Log, on disk.
#pragma once

namespace varnel::service {

inline constexpr wchar_t kServiceName[] = L"VarnelClockSync";
inline constexpr wchar_t kDisplayName[] = L"Varnel clock sync";
inline constexpr wchar_t kDescription[] =
    L"Keeps the clocks of Varnel clock displays right, as the displays in "
    L"%ProgramData%\\Varnel Setup Clock\\sync.toml name them.";
inline constexpr wchar_t kEventSource[] = L"Varnel clock sync";
inline constexpr wchar_t kEventSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Varnel clock sync";
inline constexpr wchar_t kAccount[] = L"NT AUTHORITY\\LocalService";
// The service manager starts the program with these arguments.
inline constexpr wchar_t kRunArguments[] = L"service run";

}  // namespace varnel::service
