// varnel-clock: sets, checks and watches Varnel clock displays from the command line.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "cli/command_context.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "varnel_version.h"

namespace varnel::cli {
namespace {

int ParseFailure(const CLI::App& app, const CLI::ParseError& error) {
  const int code = app.exit(error);
  if (code == 0) {
    return kExitOk;  // --help, --version
  }
  // A monitoring system reads anything check says through the plugin codes.
  const CLI::App* check = app.get_subcommand_ptr("check").get();
  return check != nullptr && check->parsed() ? kExitUnknown : kExitUsage;
}

int Run(int argc, char** argv) {
  CLI::App app(
      "Sets, checks and watches the clock of Varnel clock displays on serial ports: the same "
      "packets, timing and port handling as the Varnel Setup Clock window, for scripts, "
      "schedulers and monitoring.",
      "varnel-clock");
  app.set_version_flag("--version", "varnel-clock " VARNEL_VERSION);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --json may stand after the command too
  app.footer(kExitCodeHelp);

  CommandContext context;
  app.add_flag("--json", context.json, "Print results as JSON (one object per line) for programs");

  AddListCommand(app, context);
  AddSetCommand(app, context);
  AddCheckCommand(app, context);
  AddWatchCommand(app, context);
  AddSyncCommand(app, context);

  try {
    app.parse(argc, argv);  // runs the command
  } catch (const CLI::ParseError& error) {
    return ParseFailure(app, error);
  }
  if (app.get_subcommands().empty()) {
    std::cerr << "varnel-clock: a command is needed: list, set, check or watch (see --help)\n";
    return kExitUsage;
  }
  return context.exit_code;
}

}  // namespace
}  // namespace varnel::cli

int main(int argc, char** argv) {
  try {
    return varnel::cli::Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "varnel-clock: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "varnel-clock: unexpected error" << std::endl;
  }
  return varnel::cli::kExitInternal;
}
