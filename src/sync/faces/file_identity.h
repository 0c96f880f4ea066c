// Whether an open file is still the one its path names: a file deleted, or moved away by a log
// rotation, goes on taking writes that no one will ever read.
#pragma once

#include <cstdio>
#include <string>

namespace varnel::sync {

// False when `path` names no file, or another file than `open`.
bool StillAtPath(std::FILE* open, const std::string& path);

}  // namespace varnel::sync
