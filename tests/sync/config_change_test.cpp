// What a reload changes, display by display, from two configs as the files give them.
#include "sync/engine/config_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel::sync {
namespace {

SyncConfig Checked(const std::string& text) {
  SyncConfig config = ParseSyncConfig(text, "sync.toml");
  CheckDisplayPorts(config, "sync.toml");
  return config;
}

TEST(ConfigChange, ADisplayIsTheSameWhileItKeepsItsNameAndItsLineHoweverSpelled) {
  const SyncConfig running = Checked(R"(
[display.kept]
port = "tcp://clock.example:4001"
[display.retimed]
port = "tcp://clock.example:4002"
[display.respelled]
port = "tcp://clock.example:4003"
[display.moved]
port = "tcp://clock.example:4004"
[display.renamed]
port = "tcp://clock.example:4005"
[display.gone]
port = "tcp://clock.example:4006"
[display.removed_before]
port = "tcp://clock.example:4007"
)");
  const SyncConfig next = Checked(R"(
csv = "offsets.csv"
http_listen = "127.0.0.1:8080"
[display.kept]
port = "tcp://clock.example:4001"
[display.retimed]
port = "tcp://clock.example:4002"
interval = 60
zone = "UTC"
[display.respelled]
port = "tcp://CLOCK.example:04003"
[display.moved]
port = "tcp://clock.example:4104"
[display.new_name]
port = "tcp://clock.example:4005"
[display.removed_before]
port = "tcp://clock.example:4007"
)");
  std::vector<bool> gone(running.displays.size(), false);
  gone[6] = true;  // removed_before: taken away by an earlier reload, back now

  const ConfigChange change = CompareConfigs(running, gone, next);
  EXPECT_EQ(change.unchanged, 1U);
  ASSERT_EQ(change.changed.size(), 2U);
  EXPECT_EQ(change.changed[0].first, 1U);
  EXPECT_EQ(change.changed[0].second.interval, std::chrono::seconds(60));
  EXPECT_EQ(change.changed[1].first, 2U);
  EXPECT_EQ(change.changed[1].second.port, "tcp://CLOCK.example:04003");
  std::vector<std::string> added;
  for (const DisplayConfig& display : change.added) {
    added.push_back(display.name);
  }
  EXPECT_EQ(added, (std::vector<std::string>{"moved", "new_name", "removed_before"}));
  EXPECT_EQ(change.removed, (std::vector<std::size_t>{5, 3, 4}));  // by name
  EXPECT_EQ(change.at_next_start, (std::vector<std::string>{"csv", "http_listen"}));
}

}  // namespace
}  // namespace varnel::sync
