// The offsets' CSV as a spreadsheet or a CSV reader takes it: each row of the same four columns,
// whatever a display's port holds, and a file begun anew when asked after a rotation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sync/faces/csv_file.h"
#include "sync/faces/sync_log.h"

namespace varnel::sync {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string all = text.str();
  // Text mode on Windows writes each line feed as CR LF.
  for (std::size_t at = all.find("\r\n"); at != std::string::npos; at = all.find("\r\n", at)) {
    all.erase(at, 1);
  }
  return all;
}

fs::path TestFile(const std::string& name) {
  const fs::path path = fs::path(::testing::TempDir()) / ("csv_file_test_" + name + ".csv");
  fs::remove(path);
  return path;
}

TEST(CsvField, QuotedWhereRfc4180AsksAndOnlyThere) {
  struct Case {
    std::string field;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"hall", "hall"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"", ""},
      {"tcp://a,b:9", "\"tcp://a,b:9\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvField(c.field), c.written) << c.field;
  }
}

TEST(SyncLogCsv, APortWithACommaOrAQuoteKeepsTheRowsFourColumns) {
  const fs::path path = TestFile("columns");
  {
    SyncLog log([](const std::string&, LogEvent) {}, path.string());
    log.Offset("/dev/x,\"y", "05.03.24,14:07:10.000", "05.03.24,14:07:10", -12.5);
  }
  EXPECT_EQ(Contents(path),
            "pc_time,display,display_time,offset_ms\n"
            "05.03.24 14:07:10.000,\"/dev/x,\"\"y\",05.03.24 14:07:10,-12.500\n");
  fs::remove(path);
}

TEST(SyncLogCsv, ReopenFilesBeginsTheFileAnewAtItsPathAndSaysSo) {
  const fs::path path = TestFile("reopen");
  std::vector<std::string> lines;
  {
    SyncLog log([&lines](const std::string& line, LogEvent /*event*/) { lines.push_back(line); },
                path.string());
    log.Offset("hall", "05.03.24,14:07:10.000", "05.03.24,14:07:10", 1);
    log.ReopenFiles();
    log.Offset("hall", "05.03.24,14:08:10.000", "05.03.24,14:08:10", 2);
  }
  EXPECT_EQ(Contents(path),
            "pc_time,display,display_time,offset_ms\n"
            "05.03.24 14:07:10.000,hall,05.03.24 14:07:10,1.000\n"
            "05.03.24 14:08:10.000,hall,05.03.24 14:08:10,2.000\n");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find(" csv: " + path.string() + " opened again"), std::string::npos)
      << lines[0];
  fs::remove(path);
}

}  // namespace
}  // namespace varnel::sync
