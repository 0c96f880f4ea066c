#include "clock/precise_file_time_win32.h"

namespace varnel {

namespace {

using GetTimeFunction = VOID(WINAPI*)(LPFILETIME);

GetTimeFunction PreciseTimeFunction() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FARPROC precise =
      kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
  if (precise == nullptr) {
    return &GetSystemTimeAsFileTime;
  }
  // GetProcAddress returns a generic pointer; the documented signature is the one above.
  return reinterpret_cast<GetTimeFunction>(reinterpret_cast<void*>(precise));
}

}  // namespace

FILETIME PreciseSystemFileTime() {
  static const GetTimeFunction get_time = PreciseTimeFunction();
  FILETIME now{};
  get_time(&now);
  return now;
}

}  // namespace varnel
