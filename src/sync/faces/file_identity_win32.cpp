// Windows: the volume's serial number and the file's index name a file, as st_dev and st_ino do
// on Linux (the C library's stat gives no index there).
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "sync/faces/file_identity.h"

namespace varnel::sync {

namespace {

bool IdentityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, info) != 0;
}

}  // namespace

bool StillAtPath(std::FILE* open, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION held{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library hands the handle out as a number
  if (!IdentityOf(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(open))), &held)) {
    return true;  // nothing to compare with: no reason to begin another file
  }
  const HANDLE named =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool found = IdentityOf(named, &info);
  if (named != INVALID_HANDLE_VALUE) {
    CloseHandle(named);
  }
  return found && info.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
         info.nFileIndexHigh == held.nFileIndexHigh && info.nFileIndexLow == held.nFileIndexLow;
}

}  // namespace varnel::sync
