// The descriptors a sync needs: each display holds three on Linux (its line, and the two ends of
// the pipe that wakes its reads), beside a few hundred of the program's own (the displays' loop,
// the clock watch, the status channel's clients, the log, the CSV, the metrics file). A service
// manager's default soft limit (1,024) holds about three hundred displays, while its hard limit
// allows far more: the soft limit is raised to the hard one at the start, when it holds too few.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace varnel::sync {

inline constexpr std::size_t kDescriptorsPerDisplay = 3;
inline constexpr std::size_t kDescriptorsBesideDisplays = 320;

// Raises the soft limit of open files to the hard one when it holds fewer than `displays` need
// (no call at all otherwise); a note for the log when the limit then
// still holds fewer than `displays` (Windows has no such limit: always nothing).
std::optional<std::string> RaiseOpenFilesLimit(std::size_t displays);

}  // namespace varnel::sync
