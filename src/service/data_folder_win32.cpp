#include <shlobj.h>
#include <windows.h>

#include <stdexcept>

#include "service/data_folder.h"

namespace varnel::service {

std::wstring DataFolder() {
  PWSTR program_data = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &program_data))) {
    CoTaskMemFree(program_data);
    throw std::runtime_error("the ProgramData folder is unknown");
  }
  std::wstring folder = std::wstring(program_data) + L"\\Varnel Setup Clock";
  CoTaskMemFree(program_data);
  if (CreateDirectoryW(folder.c_str(), nullptr) == 0 && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw std::runtime_error("cannot make " + NarrowPath(folder) +
                             " (win error code: " + std::to_string(GetLastError()) + ")");
  }
  return folder;
}

std::string NarrowPath(const std::wstring& path) {
  const int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace varnel::service
