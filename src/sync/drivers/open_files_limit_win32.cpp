#include "sync/drivers/open_files_limit.h"

namespace varnel::sync {

// Handles are limited per process only by memory, far beyond any count of displays.
std::optional<std::string> RaiseOpenFilesLimit(std::size_t /*displays*/) { return std::nullopt; }

}  // namespace varnel::sync
