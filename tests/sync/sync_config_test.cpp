#include "sync/engine/sync_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
  EXPECT_FALSE(config.displays[0].zone.IsUtc());
  EXPECT_EQ(config.displays[0].source_line, 2);
  EXPECT_EQ(config.displays[1].name, "alpha");
  EXPECT_TRUE(config.displays[1].zone.IsUtc());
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

TEST(SyncConfig, CharactersBeyondAsciiThatTheParserHandles) {
  // Escaped, any character; as it is, those of which the parser is sure.
  const SyncConfig config = ParseSyncConfig(
      "# Gleis \xe2\x86\x92 Halle\ncsv = \"/var/lib/\\u00FC-\xe2\x86\x92.csv\"\n"
      "[display.a]\nport = 'COM1'\n",
      "sync.toml");
  EXPECT_EQ(config.csv_path, "/var/lib/\xc3\xbc-\xe2\x86\x92.csv");
  ASSERT_EQ(config.displays.size(), 1U);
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
      // Numbers that cannot be meant, refused in plain figures.
      {"interval = nan\n[display.a]\nport = \"COM1\"\n",
       "sync.toml:1: interval must be a number of seconds from 10 to 604800"},
      {"[display.a]\nport = \"COM1\"\nmax_offset = inf\n",
       "sync.toml:3: max_offset must be a number of seconds from 0.001 to 3600"},
      {"[display.a]\nport = \"COM1\"\ninterval = 1e300\n", "sync.toml:3: interval must be"},
      {"[display.a]\nport = \"COM1\"\ninterval = -inf\n", "sync.toml:3: interval must be"},
      // Names and ports that cannot be meant.
      {"[display.\"\"]\nport = \"COM1\"\n", "sync.toml:1: display name \"\""},
      {"[display.a]\nport = \"tcp://h:9\"\n[display.b]\nport = \"tcp://H:009\"\n",
       "sync.toml:3: port \"tcp://H:009\" is named by two displays: \"a\" and \"b\""},
      {"[display.a]\nport = \"rfc2217://h:9\"\n[display.b]\nport = \"tcp://h:9\"\n",
       "sync.toml:3: port \"tcp://h:9\" is named by two displays"},
      {"[display.a]\nport = \"tcp://h\\u0000:9\"\n", "sync.toml:1: display \"a\": a port name"},
#ifndef _WIN32
      {"[display.a]\nport = \"/dev/x\"\n[display.b]\nport = \"//dev/./x/\"\n",
       "sync.toml:3: port \"//dev/./x/\" is named by two displays"},
      {"[display.a]\nport = \"COM5\"\n[display.b]\nport = \"/dev/ttyUSB0\"\n",
       "sync.toml:3: port \"/dev/ttyUSB0\" is named by two displays"},
#else
      {"[display.a]\nport = \"COM5\"\n[display.b]\nport = \"com5\"\n",
       "sync.toml:3: port \"com5\" is named by two displays"},
#endif
      // Characters the parser mishandles, wherever they stand, and text that is not UTF-8.
      {"interval = 60\xc3\xa9\n[display.a]\nport = \"COM1\"\n",
       "sync.toml:1: U+00E9: write such a character as \\u00E9 inside double quotes"},
      {"\xcc\xaa", "sync.toml:1: U+032A"},
      {"[display.a]\nport = \"COM1\"\ncsv = \"\"\"\\\n  \xc2\xa7\"\"\"\n", "sync.toml:4: U+00A7"},
      {"# S\xc3\xbc"
       "d\n",
       "sync.toml:1: U+00FC"},
      {"\n\n# \xe3\x81\x82\n", "sync.toml:3: U+3042"},
      {"# \xef\xbb\x80\n", "sync.toml:1: U+FEC0"},
      {"# \xc3\n", "sync.toml:1: not UTF-8"},
      {"# \xe0\x83\xbc\n", "sync.toml:1: not UTF-8"},  // U+00FC in three bytes
      {"# \xed\xa0\x80\n", "sync.toml:1: not UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    try {
      SyncConfig config = ParseSyncConfig(c.text, "sync.toml");
      CheckDisplayPorts(config, "sync.toml");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SyncConfigError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0U)
          << "got: " << error.what() << "\nwanted: " << c.message;
    }
  }
}

TEST(SyncConfig, OnlyARegularFileOfModestSizeIsRead) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("varnel-config-test-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  const std::string large = (folder / "large.toml").string();
  {
    std::ofstream file(large, std::ios::binary);
    file << "[display.a]\nport = \"COM1\"\n"
         << std::string(static_cast<std::size_t>(kLargestConfigBytes), '#') << '\n';
  }
  struct Case {
    std::string path;
    const char* message;
  };
  std::vector<Case> cases = {{folder.string(), ": not a regular file"},
                             {large, ": larger than 1024 KiB"},
                             {(folder / "absent.toml").string(), ": cannot be read"}};
#ifndef _WIN32
  const std::string fifo = (folder / "fifo.toml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, ": not a regular file"});         // opening it would wait for a writer
  cases.push_back({"/dev/zero", ": not a regular file"});  // reading it would never end
#endif
  for (const Case& c : cases) {
    try {
      LoadSyncConfig(c.path);
      ADD_FAILURE() << "read: " << c.path;
    } catch (const SyncConfigError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.path + c.message, 0), 0U) << error.what();
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace varnel::sync

namespace varnel::sync {
namespace {

// A display of the command line is named by its port; one of the file may have that name for
// another port. Both would be one display to the log, the status and the metrics.
TEST(SyncConfigNames, ANameOfTheFileGivenAgainOnTheCommandLineIsRefused) {
  SyncConfig config = ParseSyncConfig("[display.COM5]\nport = \"COM7\"\n", "sync.toml");
  DisplayConfig from_command_line;
  from_command_line.name = "COM5";
  from_command_line.port = "COM5";
  config.displays.push_back(from_command_line);
  try {
    CheckDisplayPorts(config, "sync.toml");
    ADD_FAILURE() << "accepted";
  } catch (const SyncConfigError& error) {
    EXPECT_STREQ(error.what(), "display \"COM5\" is named twice: ports \"COM7\" and \"COM5\"");
  }
}

}  // namespace
}  // namespace varnel::sync
