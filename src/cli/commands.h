// The commands of varnel-clock: what each takes from the command line, and the function that
// carries it out. The command line itself is read in command_line.cpp.
#pragma once

#include <string>
#include <vector>

#include "cli/command_context.h"
#include "sync/engine/sync_config.h"

namespace varnel::cli {

struct ListOptions {
  bool probe = false;
};

struct SetOptions {
  std::string port;
  bool no_verify = false;
  bool utc = false;
  std::string zone;  // empty: --utc or the PC's zone
  bool require_synced = false;
};

struct CheckOptions {
  std::string port;
  double warn_s = 0.5;
  double crit_s = 2.0;
  double listen_s = 5.0;
  int reports = 3;
  bool utc = false;
  std::string zone;
};

struct WatchOptions {
  std::string port;
  std::string csv_path;
  double silence_s = 10.0;
  int count = 0;
  bool utc = false;
  std::string zone;
};

struct SyncOptions {
  std::vector<std::string> ports;
  std::string config_path;
  std::string csv_path;
  std::string status_socket;
  std::string metrics_file;
  bool json = false;  // a failure to start is told as JSON (the log stays text)
  std::string http_listen;
  bool utc = false;
  std::string zone;
  bool allow_unsynced = false;
  double interval_seconds = static_cast<double>(sync::kDefaultInterval.count());
  double max_offset_seconds = static_cast<double>(sync::kDefaultMaxOffset.count()) / 1000;
};

struct StatusOptions {
  std::string name;  // empty: every display
};

struct SyncNowOptions {
  std::string name;
  bool all = false;
};

void RunList(const ListOptions& options, CommandContext& context);
void RunSet(const SetOptions& options, CommandContext& context);
void RunCheck(const CheckOptions& options, CommandContext& context);
void RunWatch(const WatchOptions& options, CommandContext& context);
// Runs until stopped; returns the exit code.
int RunSync(const SyncOptions& options);
void RunStatus(const StatusOptions& options, CommandContext& context);
void RunSyncNow(const SyncNowOptions& options, CommandContext& context);

}  // namespace varnel::cli
