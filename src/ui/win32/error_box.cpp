#include "ui/win32/error_box.h"

#include <vector>

#include "form/application_errors.h"

namespace varnel::win32 {

namespace {

std::string ProgramPath() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), size);
    if (length == 0) {
      return {};
    }
    if (length < size) {
      return std::string(path.data(), length);
    }
    path.resize(path.size() * 2);  // truncated: the file name is at the end, so try again
  }
}

}  // namespace

void ShowErrorBox(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), ErrorBoxTitle(ProgramPath()).c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace varnel::win32
