// A display's zone in the config: `zone` names it, `utc = true` is `zone = "UTC"`, and a zone
// that cannot be used is refused at start with its line.
#include <gtest/gtest.h>

#include <string>

#include "sync/engine/sync_config.h"

namespace varnel::sync {
namespace {

TEST(ZoneConfig, EachDisplayKeepsItsOwnZone) {
  const SyncConfig config = ParseSyncConfig(R"(
[display.tokyo]
port = "COM1"
zone = "Asia/Tokyo"

[display.pc]
port = "COM2"

[display.utc]
port = "COM3"
utc = true

[display.both]
port = "COM4"
utc = true
zone = "Etc/UTC"

[display.not-utc]
port = "COM5"
utc = false
zone = "Australia/Lord_Howe"
)",
                                            "sync.toml");
  ASSERT_EQ(config.displays.size(), 5U);
  EXPECT_EQ(config.displays[0].zone, PcClockZone::Named("Asia/Tokyo"));
  EXPECT_EQ(config.displays[0].zone.Name(), "Asia/Tokyo");
  EXPECT_EQ(config.displays[1].zone, PcClockZone::kLocal);
  EXPECT_EQ(config.displays[2].zone, PcClockZone::kUtc);
  EXPECT_EQ(config.displays[3].zone, PcClockZone::kUtc);
  EXPECT_EQ(config.displays[4].zone.Name(), "Australia/Lord_Howe");
}

TEST(ZoneConfig, AZoneThatCannotBeUsedIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[display.a]\nport = \"COM1\"\nzone = \"Europe/Atlantis\"\n",
       "sync.toml:3: unknown time zone \"Europe/Atlantis\""},
      {"[display.a]\nport = \"COM1\"\nzone = \"\"\n",
       "sync.toml:3: zone must be a non-empty string"},
      {"[display.a]\nport = \"COM1\"\nzone = 9\n", "sync.toml:3: zone must be a non-empty string"},
      {"[display.a]\nport = \"COM1\"\nutc = true\nzone = \"Asia/Tokyo\"\n",
       "sync.toml:3: utc = true contradicts zone = \"Asia/Tokyo\""},
      {"[display.a]\nport = \"COM1\"\nzone = \"UTC\"\nutc = false\n",
       "sync.toml:4: utc = false contradicts zone = \"UTC\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      (void)ParseSyncConfig(c.text, "sync.toml");
      ADD_FAILURE() << "accepted";
    } catch (const SyncConfigError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U)
          << "got: " << error.what() << "\nwanted: " << c.message;
    }
  }
}

}  // namespace
}  // namespace varnel::sync
