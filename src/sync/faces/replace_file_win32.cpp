// Windows: the temporary is made with CREATE_NEW, so an existing file or link of that name is
// never opened; another name is drawn instead. MoveFileEx replaces the file in one step.
#include <windows.h>
// The system's own ReplaceFile is a macro (ReplaceFileA/W) that would rename ours.
#undef ReplaceFile

#include <algorithm>
#include <stdexcept>
#include <string>

#include "sync/faces/replace_file.h"

namespace varnel::sync {

namespace {

constexpr int kNameTries = 100;

std::string Why(const std::string& what, DWORD error) {
  return what + " (win error code: " + std::to_string(error) + ")";
}

bool WriteAll(HANDLE file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1U << 20));
    if (WriteFile(file, text.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& text) {
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int i = 0; i < kNameTries && file == INVALID_HANDLE_VALUE; ++i) {
    temporary = TemporaryNameBeside(path);
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error(Why(temporary + ": cannot be made", error));
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error(path + ": no free temporary name beside it");
  }
  const bool written = WriteAll(file, text) && FlushFileBuffers(file) != 0;
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!written) {
    DeleteFileA(temporary.c_str());
    throw std::runtime_error(Why(temporary + ": cannot be written", write_error));
  }
  if (MoveFileExA(temporary.c_str(), path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    DeleteFileA(temporary.c_str());
    throw std::runtime_error(Why(path, error));
  }
}

}  // namespace varnel::sync
