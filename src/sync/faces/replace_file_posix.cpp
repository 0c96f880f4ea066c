// Linux: the temporary is made with O_EXCL|O_NOFOLLOW, so a name planted in a folder others may
// write (a link to a file of root's) is never opened; another name is drawn instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sync/faces/replace_file.h"

namespace varnel::sync {

namespace {

constexpr int kNameTries = 100;
constexpr mode_t kReadableByAll = 0644;

std::string Why(const std::string& what, int error) {
  return what + ": " + std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& text) {
  std::string temporary;
  int fd = -1;
  for (int i = 0; i < kNameTries && fd < 0; ++i) {
    temporary = TemporaryNameBeside(path);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                kReadableByAll);
    if (fd < 0 && errno != EEXIST) {
      throw std::runtime_error(Why(temporary, errno));
    }
  }
  if (fd < 0) {
    throw std::runtime_error(path + ": no free temporary name beside it");
  }
  // The umask (the unit's 0077) would leave it to its owner alone.
  const bool written = ::fchmod(fd, kReadableByAll) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    (void)::unlink(temporary.c_str());
    throw std::runtime_error(Why(temporary + ": cannot be written", written ? errno : write_error));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    (void)::unlink(temporary.c_str());
    throw std::runtime_error(Why(path, error));
  }
}

}  // namespace varnel::sync
