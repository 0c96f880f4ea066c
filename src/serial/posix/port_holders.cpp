// Which other processes have a terminal open, read from /proc.
//
// Programs such as cat, screen or a getty take no lock on the device they use, and Linux lets
// a second program open it alongside. The only trace of them is their open descriptors under
// /proc/PID/fd. What this process may see there is what the kernel lets it see: its own user's
// processes (all of them for root), in its own PID namespace, and none at all of other users
// when /proc is mounted with hidepid.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "serial/port_presence.h"
#include "serial/posix/device_views.h"

namespace varnel {

namespace {

// Pseudo-terminal slaves (/dev/pts/N) and their multiplexer (/dev/ptmx).
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

bool IsPtySlave(dev_t device) {
  const unsigned device_major = major(device);
  return device_major >= kFirstPtySlaveMajor &&
         device_major < kFirstPtySlaveMajor + kPtySlaveMajors;
}

long PtyIndex(dev_t slave) {
  const long group = static_cast<long>(major(slave) - kFirstPtySlaveMajor);
  return group * 256 + static_cast<long>(minor(slave));
}

// The whole of a small /proc file, at most `limit` bytes; empty when it cannot be read.
std::string ReadSmallFile(int dir_fd, const std::string& path, std::size_t limit) {
  const int fd = openat(dir_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::string text(limit, '\0');
  const ssize_t got = read(fd, text.data(), limit);
  close(fd);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

long ParsePid(const char* name) {
  char* end = nullptr;
  const long pid = std::strtol(name, &end, 10);
  return name[0] >= '1' && name[0] <= '9' && *end == '\0' ? pid : 0;
}

// The index of the pseudo-terminal that a /dev/ptmx descriptor is the master of; -1 if unknown.
long MasterIndex(int proc_fd, const std::string& pid, const char* fd_name) {
  const std::string info = ReadSmallFile(proc_fd, pid + "/fdinfo/" + fd_name, 512);
  const std::size_t at = info.find("tty-index:");
  return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 10, nullptr, 10);
}

// What one open descriptor is, as far as the search cares.
enum class OpenFile { kOther, kTheDevice, kItsMaster, kHidden };

OpenFile Classify(int proc_fd, const std::string& pid, int fd_dir, const char* fd_name,
                  const struct stat& device) {
  // The link's text is enough to pass over sockets, pipes and files without touching them
  // (a stat of a file on a stalled network mount could block); devices live under /dev.
  char link[8];
  const ssize_t length = readlinkat(fd_dir, fd_name, link, sizeof link);
  if (length < 0 && errno == EACCES) {
    return OpenFile::kHidden;
  }
  if (length < 5 || std::memcmp(link, "/dev/", 5) != 0) {
    return OpenFile::kOther;
  }
  struct stat open_file {};
  if (fstatat(fd_dir, fd_name, &open_file, 0) != 0 || !S_ISCHR(open_file.st_mode)) {
    return OpenFile::kOther;
  }
  // Pseudo-terminals are numbered per devpts instance, so a slave is the same one only on the
  // same instance.
  const bool pty_slave = IsPtySlave(device.st_rdev);
  if (open_file.st_rdev == device.st_rdev && (!pty_slave || open_file.st_dev == device.st_dev)) {
    return OpenFile::kTheDevice;
  }
  if (pty_slave && open_file.st_rdev == makedev(kPtmxMajor, kPtmxMinor) &&
      MasterIndex(proc_fd, pid, fd_name) == PtyIndex(device.st_rdev)) {
    return OpenFile::kItsMaster;
  }
  return OpenFile::kOther;
}

// True when process `pid` has `device` open. The process holding the master side of a
// pseudo-terminal is the far end of that line, not another user of it, even when it keeps a
// descriptor of the slave side open as well (as terminal emulators and line simulators do).
bool ProcessHolds(int proc_fd, const std::string& pid, const struct stat& device) {
  const int fd_dir = openat(proc_fd, (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_dir < 0) {
    return false;  // gone meanwhile, or not this user's to see
  }
  bool holds = false;
  bool far_end = false;
  bool hidden = false;
  // Read in bulk and straight from the kernel: this runs for every process on the machine, for
  // every port that opens during a sweep.
  alignas(dirent64) char entries[8192];
  ssize_t got = 0;
  while (!hidden && (got = getdents64(fd_dir, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got && !hidden;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') {
        continue;
      }
      switch (Classify(proc_fd, pid, fd_dir, entry->d_name, device)) {
        case OpenFile::kTheDevice:
          holds = true;
          break;
        case OpenFile::kItsMaster:
          far_end = true;
          break;
        case OpenFile::kHidden:
          // The list of descriptors may be readable where what they are is not (a process
          // of another user namespace): then none of them can be told.
          hidden = true;
          break;
        case OpenFile::kOther:
          break;
      }
    }
  }
  close(fd_dir);
  return holds && !far_end;
}

std::string CommandOf(int proc_fd, const std::string& pid) {
  std::string command = ReadSmallFile(proc_fd, pid + "/comm", 64);
  while (!command.empty() && command.back() == '\n') {
    command.pop_back();
  }
  return command;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const struct stat& device, const DeviceViews& views,
                                        std::size_t limit) {
  std::vector<PortHolder> holders;
  DIR* const proc = opendir(views.proc.c_str());
  if (proc == nullptr) {
    return holders;
  }
  const long self = static_cast<long>(getpid());
  while (const dirent* entry = readdir(proc)) {  // NOLINT(concurrency-mt-unsafe): own stream
    const long pid = ParsePid(entry->d_name);
    if (pid <= 0 || pid == self) {
      continue;
    }
    if (ProcessHolds(dirfd(proc), entry->d_name, device)) {
      holders.push_back({pid, CommandOf(dirfd(proc), entry->d_name)});
      if (holders.size() >= limit) {
        break;
      }
    }
  }
  closedir(proc);
  return holders;
}

std::vector<PortHolder> FindPortHolders(const std::string& device_path, const DeviceViews& views) {
  struct stat device {};
  if (stat(device_path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
    return {};
  }
  return FindPortHolders(device, views, static_cast<std::size_t>(-1));
}

std::vector<PortHolder> FindPortHolders(const std::string& device_path) {
  return FindPortHolders(device_path, DeviceViews{});
}

}  // namespace varnel
