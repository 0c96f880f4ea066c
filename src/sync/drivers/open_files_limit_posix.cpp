#include <sys/resource.h>

#include "sync/drivers/open_files_limit.h"

namespace varnel::sync {

std::optional<std::string> RaiseOpenFilesLimit(std::size_t displays) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::nullopt;
  }
  const std::size_t needed = displays * kDescriptorsPerDisplay + kDescriptorsBesideDisplays;
  const bool enough = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed;
  // Left alone when it holds them all: a service whose unit sets LimitNOFILE= may also forbid
  // the call (SystemCallFilter=~@resources).
  if (!enough && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
    return std::nullopt;
  }
  const std::size_t room =
      limit.rlim_cur > kDescriptorsBesideDisplays
          ? (limit.rlim_cur - kDescriptorsBesideDisplays) / kDescriptorsPerDisplay
          : 0;
  return "the limit of open files (" + std::to_string(limit.rlim_cur) + ", the most allowed) " +
         "holds about " + std::to_string(room) + " of the " + std::to_string(displays) +
         " displays: the others may fail with \"too many open files\"; " +
         "raise LimitNOFILE= in the unit, or ulimit -Hn, to " + std::to_string(needed);
}

}  // namespace varnel::sync
