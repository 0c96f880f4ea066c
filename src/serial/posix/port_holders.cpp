// Which other processes have a terminal open, read from /proc.
//
// Programs such as cat, screen or a getty take no lock on the device they use, and Linux lets
// a second program open it alongside. The only trace of them is their open descriptors under
// /proc/PID/fd. What this process may see there is what the kernel lets it see: its own user's
// processes (all of them for root), in its own PID namespace, and none at all of other users
// when /proc is mounted with hidepid.
#include "serial/posix/port_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>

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
long MasterIndex(int proc_fd, const std::string& pid, const std::string& fd_name) {
  const std::string info = ReadSmallFile(proc_fd, pid + "/fdinfo/" + fd_name, 512);
  const std::size_t at = info.find("tty-index:");
  return at == std::string::npos ? -1 : std::strtol(info.c_str() + at + 10, nullptr, 10);
}

std::string CommandOf(int proc_fd, const std::string& pid) {
  std::string command = ReadSmallFile(proc_fd, pid + "/comm", 64);
  while (!command.empty() && command.back() == '\n') {
    command.pop_back();
  }
  return command;
}

struct OpenDevice {
  dev_t rdev;
  dev_t dev;  // the devpts instance, for a pseudo-terminal slave
};

// The terminals one process has open, as far as the queries care.
struct ProcessDevices {
  std::vector<OpenDevice> devices;      // of the numbers asked about
  std::vector<std::string> master_fds;  // /dev/ptmx descriptors, told apart only when needed
  bool hidden = false;
};

// Reads one process's descriptors. Only the link's text is read for most of them: it is enough
// to pass over sockets, pipes and files without touching them (a stat of a file on a stalled
// network mount could block); devices live under /dev.
ProcessDevices DevicesOf(int fd_dir, const std::unordered_set<dev_t>& wanted) {
  ProcessDevices found;
  // Read in bulk and straight from the kernel: this runs for every process on the machine.
  alignas(dirent64) char entries[8192];
  ssize_t got = 0;
  while (!found.hidden && (got = getdents64(fd_dir, entries, sizeof entries)) > 0) {
    for (ssize_t at = 0; at < got && !found.hidden;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      if (entry->d_name[0] == '.') {
        continue;
      }
      char link[8];
      const ssize_t length = readlinkat(fd_dir, entry->d_name, link, sizeof link);
      if (length < 0 && errno == EACCES) {
        // The list of descriptors may be readable where what they are is not (a process of
        // another user namespace): then none of them can be told.
        found.hidden = true;
        break;
      }
      if (length < 5 || std::memcmp(link, "/dev/", 5) != 0) {
        continue;
      }
      struct stat open_file {};
      if (fstatat(fd_dir, entry->d_name, &open_file, 0) != 0 || !S_ISCHR(open_file.st_mode)) {
        continue;
      }
      if (open_file.st_rdev == makedev(kPtmxMajor, kPtmxMinor)) {
        found.master_fds.emplace_back(entry->d_name);
      } else if (wanted.count(open_file.st_rdev) != 0) {
        found.devices.push_back({open_file.st_rdev, open_file.st_dev});
      }
    }
  }
  return found;
}

bool Opens(const ProcessDevices& process, const struct stat& device) {
  // Pseudo-terminals are numbered per devpts instance, so a slave is the same one only on the
  // same instance.
  const bool pty_slave = IsPtySlave(device.st_rdev);
  return std::any_of(process.devices.begin(), process.devices.end(), [&](const OpenDevice& open) {
    return open.rdev == device.st_rdev && (!pty_slave || open.dev == device.st_dev);
  });
}

}  // namespace

void ScanPortHolders(const std::string& proc_path, std::vector<HolderQuery*>& queries) {
  std::unordered_set<dev_t> wanted;
  for (const HolderQuery* query : queries) {
    wanted.insert(query->device.st_rdev);
  }
  DIR* const proc = opendir(proc_path.c_str());
  if (proc == nullptr) {
    return;
  }
  const int proc_fd = dirfd(proc);
  const long self = static_cast<long>(getpid());
  std::size_t open_queries = queries.size();
  while (open_queries > 0) {
    const dirent* entry = readdir(proc);  // NOLINT(concurrency-mt-unsafe): own stream
    if (entry == nullptr) {
      break;
    }
    const long pid = ParsePid(entry->d_name);
    if (pid <= 0 || pid == self) {
      continue;
    }
    const std::string pid_name = entry->d_name;
    const int fd_dir =
        openat(proc_fd, (pid_name + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_dir < 0) {
      continue;  // gone meanwhile, or not this user's to see
    }
    const ProcessDevices process = DevicesOf(fd_dir, wanted);
    close(fd_dir);
    if (process.hidden || process.devices.empty()) {
      continue;
    }
    // The process holding the master side of a pseudo-terminal is the far end of that line, not
    // another user of it, even when it keeps a descriptor of the slave side open as well (as
    // terminal emulators and line simulators do).
    std::optional<std::unordered_set<long>> masters;
    std::optional<std::string> command;
    for (HolderQuery* query : queries) {
      if (query->holders.size() >= query->limit || !Opens(process, query->device)) {
        continue;
      }
      if (IsPtySlave(query->device.st_rdev)) {
        if (!masters) {
          masters.emplace();
          for (const std::string& fd_name : process.master_fds) {
            masters->insert(MasterIndex(proc_fd, pid_name, fd_name));
          }
        }
        if (masters->count(PtyIndex(query->device.st_rdev)) != 0) {
          continue;
        }
      }
      if (!command) {
        command = CommandOf(proc_fd, pid_name);
      }
      query->holders.push_back({pid, *command});
      if (query->holders.size() >= query->limit) {
        --open_queries;
      }
    }
  }
  closedir(proc);
}

}  // namespace varnel
