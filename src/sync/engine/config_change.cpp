#include "sync/engine/config_change.h"

#include <map>

namespace varnel::sync {

namespace {

// A port that was never parsed (a test's fake line) is known by its spelling alone.
std::string LineKey(const DisplayConfig& display) {
  return display.address.text.empty() ? "?" + display.port : PortIdentity(display.address);
}

bool SameSettings(const DisplayConfig& a, const DisplayConfig& b) {
  return a.port == b.port && a.zone == b.zone && a.interval == b.interval &&
         a.max_offset == b.max_offset;
}

}  // namespace

ConfigChange CompareConfigs(const SyncConfig& running, const std::vector<bool>& gone,
                            const SyncConfig& next) {
  ConfigChange change;
  std::map<std::string, std::size_t> by_name;
  for (std::size_t id = 0; id < running.displays.size(); ++id) {
    if (!gone[id]) {
      by_name.emplace(running.displays[id].name, id);
    }
  }
  for (const DisplayConfig& display : next.displays) {
    const auto found = by_name.find(display.name);
    if (found == by_name.end() || LineKey(running.displays[found->second]) != LineKey(display)) {
      change.added.push_back(display);
      continue;
    }
    const std::size_t id = found->second;
    by_name.erase(found);
    if (SameSettings(running.displays[id], display)) {
      ++change.unchanged;
    } else {
      change.changed.emplace_back(id, display);
    }
  }
  for (const auto& [name, id] : by_name) {
    change.removed.push_back(id);
  }
  const std::pair<const char*, bool> faces[] = {
      {"csv", running.csv_path != next.csv_path},
      {"status_socket", running.status_socket != next.status_socket},
      {"metrics_file", running.metrics_file != next.metrics_file},
      {"http_listen", running.http_listen != next.http_listen},
  };
  for (const auto& [key, differs] : faces) {
    if (differs) {
      change.at_next_start.emplace_back(key);
    }
  }
  return change;
}

}  // namespace varnel::sync
