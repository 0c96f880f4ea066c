// What `varnel-clock sync` keeps right: the displays, each with its line and its own timing, and
// the sync's settings, from the command line or from a TOML file. The keys of the file, their
// ranges and defaults are described once, in sync.toml(5) (packaging/linux/sync.toml.5);
// tests/sync/check_config_reference.py fails until a key added here is described there.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "clock/pc_clock_zone.h"
#include "line/clock_line.h"
#include "sync/engine/number_range.h"

namespace varnel::sync {

inline constexpr std::chrono::seconds kDefaultInterval{3600};
inline constexpr std::chrono::milliseconds kDefaultMaxOffset{250};
// Below this a display would be set all the time, and its reports never judged in between.
inline constexpr std::chrono::seconds kShortestInterval{10};

// What `interval` and `max_offset` may be, in seconds, wherever they are given.
inline constexpr NumberRange kIntervalRange{static_cast<double>(kShortestInterval.count()),
                                            7 * 24 * 3600.0, "seconds"};
inline constexpr NumberRange kMaxOffsetRange{0.001, 3600.0, "seconds"};

// Seconds within the ranges above, as the durations the engine keeps.
std::chrono::seconds IntervalOf(double seconds);
std::chrono::milliseconds MaxOffsetOf(double seconds);

struct DisplayConfig {
  std::string name;
  std::string port;     // a line address: COM5, /dev/ttyUSB0, tcp://host:port, rfc2217://host:port
  LineAddress address;  // `port` parsed, once, by CheckDisplayPorts
  PcClockZone zone = PcClockZone::kLocal;  // absent from the config: the PC's own zone
  std::chrono::seconds interval = kDefaultInterval;
  std::chrono::milliseconds max_offset = kDefaultMaxOffset;
  int source_line = 0;  // where the config file names it (0: the command line)
};

struct SyncConfig {
  std::vector<DisplayConfig> displays;
  bool allow_unsynced = false;
  std::string csv_path;
  std::string status_socket;  // empty: the system's default
  std::string metrics_file;   // empty: none
  std::string http_listen;    // "ADDR:PORT"; empty: no HTTP face
};

// What a host hands a running sync when told to reload its config: the config read afresh, its
// ports checked, or why it cannot be used (then nothing changes).
struct ReloadRequest {
  std::string source;                // the config file; empty: the sync was started without one
  std::optional<SyncConfig> config;  // nullopt: nothing to apply
  std::string refused;               // why, for a config that cannot be used
};

// A config that cannot be used; the message names the file and line ("sync.toml:7: ...").
class SyncConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A config that is right in every other way but names no display.
class NoDisplayError final : public SyncConfigError {
 public:
  using SyncConfigError::SyncConfigError;
};

// A config file larger than this is refused unread: 2,000 displays take about 150 KiB.
inline constexpr long long kLargestConfigBytes = 1024LL * 1024;

// Reads a config from `text`; `source_name` goes before the line numbers of its errors. A port
// named by two displays is refused here already, however spelled.
SyncConfig ParseSyncConfig(std::string_view text, const std::string& source_name);
// Refuses anything but a regular file of at most kLargestConfigBytes before reading it.
SyncConfig LoadSyncConfig(const std::string& path);

// Checks every display's port before anything starts: each must name a line, and no line may be
// named twice, however spelled ("/dev/x" and "//dev/x", "tcp://h:9" and "tcp://h:009"), nor
// may a name (a [display.COM5] of the file and COM5 on the command line). `source` names the
// config file for displays read from it.
void CheckDisplayPorts(SyncConfig& config, const std::string& source);

}  // namespace varnel::sync
