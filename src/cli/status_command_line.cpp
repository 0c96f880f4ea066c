#include "cli/status_command_line.h"

#include <memory>

#include "cli/commands.h"

namespace varnel::cli {

void AddStatusCommands(CLI::App& app, CommandContext& context) {
  auto status_options = std::make_shared<StatusOptions>();
  CLI::App* status = app.add_subcommand(
      "status",
      "Ask the running sync how its displays are doing: line, state, last set (reason, how long "
      "ago), age of the last report, offset, drift, sets, errors. Exit 0 when every display "
      "reports within its allowed offset, 1 while one is on its way, 2 when one is absent, off "
      "or failing, 3 when no sync is running.");
  status->add_option("NAME", status_options->name, "Only this display (its name or its port)");
  status->callback([status_options, &context] { RunStatus(*status_options, context); });

  auto now_options = std::make_shared<SyncNowOptions>();
  CLI::App* now = app.add_subcommand(
      "sync-now",
      "Ask the running sync to set a display (or every display) at the next change of second, "
      "as the window's Update does. Only root and the sync's own user may ask.");
  now->add_option("NAME", now_options->name, "The display's name or port");
  now->add_flag("--all", now_options->all, "Every display");
  now->callback([now_options, &context] { RunSyncNow(*now_options, context); });
}

}  // namespace varnel::cli
