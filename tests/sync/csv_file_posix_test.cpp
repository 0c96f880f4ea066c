// The offsets' CSV deleted or moved away (logrotate) while the sync runs: the rows that follow go
// to a new file at its path, and the log says so, rather than to a file no one will read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sync/faces/sync_log.h"

namespace varnel::sync {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(SyncLogCsvGone, ARowAfterTheFileIsDeletedOrMovedGoesToANewFileAtItsPath) {
  const fs::path path = fs::path(::testing::TempDir()) / "csv_file_posix_test.csv";
  const fs::path rotated = path.string() + ".1";
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved away" : "deleted");
    fs::remove(path);
    fs::remove(rotated);
    std::vector<std::string> lines;
    {
      SyncLog log([&lines](const std::string& line, LogEvent /*event*/) { lines.push_back(line); },
                  path.string());
      log.Offset("hall", "05.03.24,14:07:10.000", "05.03.24,14:07:10", 1);
      if (moved) {
        fs::rename(path, rotated);
      } else {
        fs::remove(path);
      }
      log.Offset("hall", "05.03.24,14:08:10.000", "05.03.24,14:08:10", 2);
    }
    EXPECT_EQ(Contents(path),
              "pc_time,display,display_time,offset_ms\n"
              "05.03.24 14:08:10.000,hall,05.03.24 14:08:10,2.000\n");
    if (moved) {
      EXPECT_EQ(Contents(rotated),
                "pc_time,display,display_time,offset_ms\n"
                "05.03.24 14:07:10.000,hall,05.03.24 14:07:10,1.000\n");
    }
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(" csv: " + path.string() + " was deleted or moved away: begun anew"),
              std::string::npos)
        << lines[0];
  }
  fs::remove(path);
  fs::remove(rotated);
}

}  // namespace
}  // namespace varnel::sync
