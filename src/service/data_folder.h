// Where the service keeps its config, log and CSV: %ProgramData%\Varnel Setup Clock.
#pragma once

#include <string>

namespace varnel::service {

// The folder, made if it is not there yet. Throws std::runtime_error when neither exists.
std::wstring DataFolder();

// A path as the program's narrow file functions take it (the ANSI code page).
std::string NarrowPath(const std::wstring& path);

}  // namespace varnel::service
