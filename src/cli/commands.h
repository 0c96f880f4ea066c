// One function per command; each adds its subcommand, options and action to the program.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/command_context.h"

namespace varnel::cli {

void AddListCommand(CLI::App& app, CommandContext& context);
void AddSetCommand(CLI::App& app, CommandContext& context);
void AddCheckCommand(CLI::App& app, CommandContext& context);
void AddWatchCommand(CLI::App& app, CommandContext& context);
void AddSyncCommand(CLI::App& app, CommandContext& context);

}  // namespace varnel::cli
