#include "sync/engine/sync_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "line/clock_line.h"
#include "sync/engine/toml_include.h"
#include "sync/engine/toml_text_guard.h"
#include "sync/faces/http_listen.h"

namespace varnel::sync {

namespace {

std::string Where(const std::string& source, const toml::node& node) {
  return source + ":" + std::to_string(node.source().begin.line) + ": ";
}

[[noreturn]] void Fail(const std::string& source, const toml::node& node, const std::string& what) {
  throw SyncConfigError(Where(source, node) + what);
}

// A number of seconds, integer or not, within `range`.
double Seconds(const std::string& source, const toml::node& node, const std::string& key,
               const NumberRange& range) {
  double value = std::nan("");
  if (const auto* i = node.as_integer()) {
    value = static_cast<double>(i->get());
  } else if (const auto* f = node.as_floating_point()) {
    value = f->get();
  }
  const std::string problem = RangeProblem(value, range);
  if (!problem.empty()) {
    Fail(source, node, key + " " + problem);
  }
  return value;
}

bool Boolean(const std::string& source, const toml::node& node, const std::string& key) {
  const auto* b = node.as_boolean();
  if (b == nullptr) {
    Fail(source, node, key + " must be true or false");
  }
  return b->get();
}

std::string Text(const std::string& source, const toml::node& node, const std::string& key) {
  const auto* s = node.as_string();
  if (s == nullptr || s->get().empty()) {
    Fail(source, node, key + " must be a non-empty string");
  }
  return s->get();
}

struct Timing {
  std::chrono::seconds interval = kDefaultInterval;
  std::chrono::milliseconds max_offset = kDefaultMaxOffset;
};

// `interval` and `max_offset` as they may stand at the top and in each display; true when `key`
// was one of them.
bool ReadTiming(const std::string& source, const std::string& key, const toml::node& node,
                Timing* timing) {
  if (key == "interval") {
    timing->interval = IntervalOf(Seconds(source, node, key, kIntervalRange));
    return true;
  }
  if (key == "max_offset") {
    timing->max_offset = MaxOffsetOf(Seconds(source, node, key, kMaxOffsetRange));
    return true;
  }
  return false;
}

// A display's zone from its `zone` and `utc`, either of which may be absent (nullptr); `utc =
// true` is `zone = "UTC"`, and the two may not say different things.
PcClockZone ZoneOf(const std::string& source, const toml::node* utc, const toml::node* zone) {
  const bool in_utc = utc != nullptr && utc->as_boolean()->get();
  if (zone == nullptr) {
    return ZoneFor(in_utc);
  }
  const std::string name = zone->as_string()->get();
  try {
    PcClockZone named = PcClockZone::Named(name);
    if (utc != nullptr && in_utc != named.IsUtc()) {
      Fail(source, *utc,
           std::string("utc = ") + (in_utc ? "true" : "false") + " contradicts zone = \"" + name +
               "\"");
    }
    return named;
  } catch (const UnknownZone& error) {
    Fail(source, *zone, error.what());
  }
}

DisplayConfig ReadDisplay(const std::string& source, const std::string& name,
                          const toml::node& node, const Timing& defaults) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    Fail(source, node, "display." + name + " must be a table");
  }
  const bool plain_name = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
  if (!plain_name) {
    Fail(source, node, "display name \"" + name + "\" must be letters, digits, '-', '_' and '.'");
  }
  DisplayConfig display;
  display.name = name;
  display.source_line = static_cast<int>(node.source().begin.line);
  Timing timing = defaults;
  const toml::node* utc = nullptr;
  const toml::node* zone = nullptr;
  for (const auto& [key_node, value] : *table) {
    const std::string key(key_node.str());
    if (key == "port") {
      display.port = Text(source, value, key);
    } else if (key == "utc") {
      (void)Boolean(source, value, key);
      utc = &value;
    } else if (key == "zone") {
      (void)Text(source, value, key);
      zone = &value;
    } else if (!ReadTiming(source, key, value, &timing)) {
      std::string what = "unknown key \"" + key + "\" in display \"";
      what += name + "\"";
      Fail(source, value, what);
    }
  }
  if (display.port.empty()) {
    Fail(source, node, "display \"" + name + "\" has no port");
  }
  display.zone = ZoneOf(source, utc, zone);
  display.interval = timing.interval;
  display.max_offset = timing.max_offset;
  return display;
}

// Each display's line, keyed by one spelling, may be named once, and so may each name (the
// log, the status and the metrics' series know a display by it). A port that names no line is
// refused only when `need_line` (on Windows a config may name a Linux device, and the other
// way round; the program that starts the displays asks for lines it can open).
void CheckPorts(SyncConfig& config, const std::string& source, bool need_line) {
  std::map<std::string, const DisplayConfig*> lines;
  std::map<std::string, const DisplayConfig*> names;
  for (DisplayConfig& display : config.displays) {
    const std::string where =
        display.source_line > 0 ? source + ":" + std::to_string(display.source_line) + ": " : "";
    std::string key = "?" + display.port;
    try {
      display.address = ParseLineAddress(display.port);
      key = PortIdentity(display.address);
    } catch (const BadLineAddress& error) {
      if (need_line) {
        throw SyncConfigError(where + "display \"" + display.name + "\": " + error.what());
      }
    }
    const auto [first, added] = lines.emplace(key, &display);
    if (!added) {
      throw SyncConfigError(where + "port \"" + display.port + "\" is named by two displays: \"" +
                            first->second->name + "\" and \"" + display.name + "\"");
    }
    const auto [same_name, named] = names.emplace(display.name, &display);
    if (!named) {
      throw SyncConfigError(where + "display \"" + display.name + "\" is named twice: ports \"" +
                            same_name->second->port + "\" and \"" + display.port + "\"");
    }
  }
}

}  // namespace

SyncConfig ParseSyncConfig(std::string_view text, const std::string& source_name) {
  if (const std::optional<TextFault> fault = FindTextFault(text)) {
    throw SyncConfigError(source_name + ":" + std::to_string(fault->line) + ": " + fault->what);
  }
  toml::table root;
  try {
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << source_name << ":" << error.source().begin.line << ": " << error.description();
    throw SyncConfigError(message.str());
  }

  SyncConfig config;
  Timing defaults;
  const toml::node* displays = nullptr;
  // Defaults first, wherever they stand, so a display may come before them in the file.
  for (const auto& [key_node, value] : root) {
    const std::string key(key_node.str());
    if (key == "display") {
      displays = &value;
    } else if (key == "allow_unsynced") {
      config.allow_unsynced = Boolean(source_name, value, key);
    } else if (key == "csv") {
      config.csv_path = Text(source_name, value, key);
    } else if (key == "status_socket") {
      config.status_socket = Text(source_name, value, key);
    } else if (key == "metrics_file") {
      config.metrics_file = Text(source_name, value, key);
    } else if (key == "http_listen") {
      config.http_listen = Text(source_name, value, key);
      try {
        (void)ParseHttpListen(config.http_listen);
      } catch (const BadHttpListen& error) {
        Fail(source_name, value, key + " " + error.what());
      }
    } else if (!ReadTiming(source_name, key, value, &defaults)) {
      Fail(source_name, value, "unknown key \"" + key + "\"");
    }
  }
  if (displays == nullptr || displays->as_table() == nullptr || displays->as_table()->empty()) {
    throw NoDisplayError(source_name + ": no display: add a [display.NAME] table with a port");
  }
  for (const auto& [name, node] : *displays->as_table()) {
    config.displays.push_back(ReadDisplay(source_name, std::string(name.str()), node, defaults));
  }
  // The file's order, not the table's (sorted by name): the log and the CSV follow it.
  std::stable_sort(
      config.displays.begin(), config.displays.end(),
      [](const DisplayConfig& a, const DisplayConfig& b) { return a.source_line < b.source_line; });
  CheckPorts(config, source_name, false);
  return config;
}

SyncConfig LoadSyncConfig(const std::string& path) {
  // Looked at before opening: opening a FIFO would wait for a writer, and a device such as
  // /dev/zero never ends.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    throw SyncConfigError(path + ": cannot be read (" + error.message() + ")");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw SyncConfigError(path + ": not a regular file");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw SyncConfigError(path + ": cannot be read");
  }
  // Read up to one byte beyond the cap: the file may have grown since it was looked at.
  std::string text(static_cast<std::size_t>(kLargestConfigBytes) + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) {
    throw SyncConfigError(path + ": cannot be read");
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > static_cast<std::size_t>(kLargestConfigBytes)) {
    throw SyncConfigError(path + ": larger than " + std::to_string(kLargestConfigBytes / 1024) +
                          " KiB; a config is far smaller");
  }
  return ParseSyncConfig(text, path);
}

std::chrono::seconds IntervalOf(double seconds) {
  return std::chrono::seconds(std::llround(seconds));
}

std::chrono::milliseconds MaxOffsetOf(double seconds) {
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

void CheckDisplayPorts(SyncConfig& config, const std::string& source) {
  CheckPorts(config, source, true);
}

}  // namespace varnel::sync
