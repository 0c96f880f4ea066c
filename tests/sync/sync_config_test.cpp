#include "sync/sync_config.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(SyncConfig, DisplaysInTheFilesOrderWithDefaultsAndTheirOwnSettings) {
  const SyncConfig config = ParseSyncConfig(R"(
[display.zulu]
port = "COM5"
interval = 600

[display.alpha]
port = "tcp://127.0.0.1:4001"
utc = true
max_offset = 1.5

interval = 1800
)",
                                            "sync.toml");
  // The bare "interval" after [display.alpha] belongs to that table in TOML.
  ASSERT_EQ(config.displays.size(), 2U);
  EXPECT_EQ(config.displays[0].name, "zulu");
  EXPECT_EQ(config.displays[0].port, "COM5");
  EXPECT_EQ(config.displays[0].interval, seconds(600));
  EXPECT_EQ(config.displays[0].max_offset, kDefaultMaxOffset);
  EXPECT_FALSE(config.displays[0].utc);
  EXPECT_EQ(config.displays[0].source_line, 2);
  EXPECT_EQ(config.displays[1].name, "alpha");
  EXPECT_TRUE(config.displays[1].utc);
  EXPECT_EQ(config.displays[1].max_offset, milliseconds(1500));
  EXPECT_EQ(config.displays[1].interval, seconds(1800));
}

TEST(SyncConfig, TopLevelSettingsAreDefaultsForEveryDisplay) {
  const SyncConfig config = ParseSyncConfig(R"(
interval = 120
max_offset = 0.05
allow_unsynced = true
csv = "/var/lib/varnel-clock/offsets.csv"
[display.hall]
port = "/dev/ttyUSB0"
)",
                                            "sync.toml");
  ASSERT_EQ(config.displays.size(), 1U);
  EXPECT_EQ(config.displays[0].interval, seconds(120));
  EXPECT_EQ(config.displays[0].max_offset, milliseconds(50));
  EXPECT_TRUE(config.allow_unsynced);
  EXPECT_EQ(config.csv_path, "/var/lib/varnel-clock/offsets.csv");
}

TEST(SyncConfig, ABadConfigIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[display.a]\nport = \"COM1\"\nport = \"COM2\"\n", "sync.toml:3: "},  // TOML syntax
      {"[display.a]\nport = \"COM1\"\nspeed = 9600\n", "sync.toml:3: unknown key \"speed\""},
      {"\ninterval = 5\n[display.a]\nport = \"COM1\"\n", "sync.toml:2: interval must be"},
      {"[display.a]\nport = \"COM1\"\nmax_offset = -1\n", "sync.toml:3: max_offset must be"},
      {"[display.a]\nport = \"COM1\"\nutc = \"yes\"\n", "sync.toml:3: utc must be true or false"},
      {"[display.a]\nutc = true\n", "sync.toml:1: display \"a\" has no port"},
      {"[display.a]\nport = \"COM1\"\n[display.b]\nport = \"COM1\"\n",
       "sync.toml:3: port \"COM1\" is named by two displays"},
      {"[display.\"a,b\"]\nport = \"COM1\"\n", "sync.toml:1: display name \"a,b\""},
      {"interval = 60\n", "sync.toml: no display"},
  };
  for (const Case& c : cases) {
    try {
      ParseSyncConfig(c.text, "sync.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SyncConfigError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U)
          << "got: " << error.what() << "\nwanted: " << c.message;
    }
  }
}

}  // namespace
}  // namespace varnel::sync
