// toml++ as this project uses it: header-only, with exceptions, and quiet under our warnings.
#pragma once

#pragma GCC system_header
#include <toml++/toml.h>
