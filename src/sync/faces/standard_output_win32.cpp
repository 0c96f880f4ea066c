#include <windows.h>

#include <string>

#include "sync/faces/standard_output.h"

namespace varnel::sync {

bool WriteStandardOutputLine(const std::string& line) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    return false;
  }
  const std::string text = line + "\r\n";
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                  nullptr) == 0 ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace varnel::sync
