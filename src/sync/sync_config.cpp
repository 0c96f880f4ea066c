#include "sync/sync_config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "sync/toml_include.h"

namespace varnel::sync {

namespace {

std::string Where(const std::string& source, const toml::node& node) {
  return source + ":" + std::to_string(node.source().begin.line) + ": ";
}

[[noreturn]] void Fail(const std::string& source, const toml::node& node, const std::string& what) {
  throw SyncConfigError(Where(source, node) + what);
}

// A number of seconds, integer or not, within [low, high].
double Seconds(const std::string& source, const toml::node& node, const std::string& key,
               double low, double high) {
  std::optional<double> value;
  if (const auto* i = node.as_integer()) {
    value = static_cast<double>(i->get());
  } else if (const auto* f = node.as_floating_point()) {
    value = f->get();
  }
  if (!value || !std::isfinite(*value) || *value < low || *value > high) {
    std::ostringstream message;
    message << key << " must be a number of seconds from " << low << " to " << high;
    Fail(source, node, message.str());
  }
  return *value;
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

constexpr double kLongestIntervalSeconds = 7 * 24 * 3600.0;
constexpr double kLargestMaxOffsetSeconds = 3600.0;

struct Timing {
  std::chrono::seconds interval = kDefaultInterval;
  std::chrono::milliseconds max_offset = kDefaultMaxOffset;
};

// `interval` and `max_offset` as they may stand at the top and in each display; true when `key`
// was one of them.
bool ReadTiming(const std::string& source, const std::string& key, const toml::node& node,
                Timing* timing) {
  if (key == "interval") {
    const double seconds = Seconds(
        source, node, key, static_cast<double>(kShortestInterval.count()), kLongestIntervalSeconds);
    timing->interval = std::chrono::seconds(static_cast<long long>(std::llround(seconds)));
    return true;
  }
  if (key == "max_offset") {
    const double seconds = Seconds(source, node, key, 0.001, kLargestMaxOffsetSeconds);
    timing->max_offset =
        std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
    return true;
  }
  return false;
}

DisplayConfig ReadDisplay(const std::string& source, const std::string& name,
                          const toml::node& node, const Timing& defaults) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    Fail(source, node, "display." + name + " must be a table");
  }
  const bool plain_name = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
  if (!plain_name) {
    Fail(source, node,
         "display name \"" + name + "\" may hold only letters, digits, '-', '_' and '.'");
  }
  DisplayConfig display;
  display.name = name;
  display.source_line = static_cast<int>(node.source().begin.line);
  Timing timing = defaults;
  for (const auto& [key_node, value] : *table) {
    const std::string key(key_node.str());
    if (key == "port") {
      display.port = Text(source, value, key);
    } else if (key == "utc") {
      display.utc = Boolean(source, value, key);
    } else if (!ReadTiming(source, key, value, &timing)) {
      std::string what = "unknown key \"" + key + "\" in display \"";
      what += name + "\"";
      Fail(source, value, what);
    }
  }
  if (display.port.empty()) {
    Fail(source, node, "display \"" + name + "\" has no port");
  }
  display.interval = timing.interval;
  display.max_offset = timing.max_offset;
  return display;
}

}  // namespace

SyncConfig ParseSyncConfig(std::string_view text, const std::string& source_name) {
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
    } else if (!ReadTiming(source_name, key, value, &defaults)) {
      Fail(source_name, value, "unknown key \"" + key + "\"");
    }
  }
  if (displays == nullptr || displays->as_table() == nullptr || displays->as_table()->empty()) {
    throw NoDisplayError(source_name + ": no display: add a [display.NAME] table with a port");
  }
  std::set<std::string> ports;
  for (const auto& [name, node] : *displays->as_table()) {
    DisplayConfig display = ReadDisplay(source_name, std::string(name.str()), node, defaults);
    if (!ports.insert(display.port).second) {
      Fail(source_name, node, "port \"" + display.port + "\" is named by two displays");
    }
    config.displays.push_back(std::move(display));
  }
  // The file's order, not the table's (sorted by name): the log and the CSV follow it.
  std::stable_sort(
      config.displays.begin(), config.displays.end(),
      [](const DisplayConfig& a, const DisplayConfig& b) { return a.source_line < b.source_line; });
  return config;
}

SyncConfig LoadSyncConfig(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw SyncConfigError(path + ": cannot be read");
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseSyncConfig(text.str(), path);
}

}  // namespace varnel::sync
