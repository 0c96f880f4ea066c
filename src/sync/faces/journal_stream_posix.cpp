#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sync/faces/journal_stream.h"

namespace varnel::sync {

bool StandardOutputIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");  // NOLINT(concurrency-mt-unsafe)
  unsigned long long device = 0;
  unsigned long long inode = 0;
  struct stat out {};
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2 ||
      fstat(STDOUT_FILENO, &out) != 0) {
    return false;
  }
  return static_cast<unsigned long long>(out.st_dev) == device &&
         static_cast<unsigned long long>(out.st_ino) == inode;
}

}  // namespace varnel::sync
