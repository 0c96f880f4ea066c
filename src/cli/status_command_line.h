// The command line of the commands that ask a running sync: status and sync-now.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/command_context.h"

namespace varnel::cli {

void AddStatusCommands(CLI::App& app, CommandContext& context);

}  // namespace varnel::cli
