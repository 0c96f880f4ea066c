// What `varnel-clock sync` keeps right: the displays, each with its line and its own timing, and
// the service's settings. From the command line or from a TOML file:
//
//   interval = 3600        # seconds between two sets of a display (default for all)
//   max_offset = 0.25      # seconds a report may be off before the display is set again
//   allow_unsynced = false # set displays even while the PC clock is not synchronised
//   csv = "/var/lib/varnel-clock/offsets.csv"
//
//   [display.hall]
//   port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
//
//   [display.platform-2]
//   port = "tcp://192.0.2.10:4001"
//   utc = true
//   interval = 600
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::sync {

struct DisplayConfig {
  std::string name;
  std::string port;  // a line address: COM5, /dev/ttyUSB0, tcp://host:port, rfc2217://host:port
  bool utc = false;
  std::chrono::seconds interval{3600};
  std::chrono::milliseconds max_offset{250};
  int source_line = 0;   // where the config file names it (0: the command line)
  bool network = false;  // a device server on the network, once the port has been parsed
};

struct SyncConfig {
  std::vector<DisplayConfig> displays;
  bool allow_unsynced = false;
  std::string csv_path;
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

inline constexpr std::chrono::seconds kDefaultInterval{3600};
inline constexpr std::chrono::milliseconds kDefaultMaxOffset{250};
// Below this a display would be set all the time, and its reports never judged in between.
inline constexpr std::chrono::seconds kShortestInterval{10};

// Reads a config from `text`; `source_name` goes before the line numbers of its errors.
SyncConfig ParseSyncConfig(std::string_view text, const std::string& source_name);
SyncConfig LoadSyncConfig(const std::string& path);

}  // namespace varnel::sync
