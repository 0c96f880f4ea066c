// The metrics file's rewrite, on a real folder: what another user may have left beside it is
// never written through, and a collector never finds anything but the whole file.
#include "sync/faces/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel::sync {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("replace_file_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Every name in the folder but `path`'s and those given.
  std::vector<std::string> Others(const std::vector<std::string>& known) const {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != "varnel-clock.prom" &&
          std::find(known.begin(), known.end(), name) == known.end()) {
        others.push_back(name);
      }
    }
    return others;
  }

  fs::path folder_;
  fs::path path() const { return folder_ / "varnel-clock.prom"; }
};

TEST_F(ReplaceFileTest, ReplacesTheFileWholeAndLeavesNoTemporary) {
  for (const std::string& text :
       {std::string("first\n"), std::string(3 << 20, 'x'), std::string()}) {
    ReplaceFile(path().string(), text);
    EXPECT_EQ(Contents(path()), text);
    EXPECT_TRUE(Others({}).empty()) << Others({}).front();
  }
}

TEST_F(ReplaceFileTest, AFilePlantedAtAFixedTemporaryNameIsNeverWrittenNorMoved) {
  const fs::path planted = folder_ / "varnel-clock.prom.tmp";
  Write(planted, "another user's\n");
  ReplaceFile(path().string(), "metrics\n");
  EXPECT_EQ(Contents(path()), "metrics\n");
  EXPECT_EQ(Contents(planted), "another user's\n");
  EXPECT_TRUE(Others({"varnel-clock.prom.tmp"}).empty());
}

TEST_F(ReplaceFileTest, AFolderThatIsNotThereFailsAndLeavesNothing) {
  const fs::path missing = folder_ / "missing" / "varnel-clock.prom";
  EXPECT_THROW(ReplaceFile(missing.string(), "metrics\n"), std::runtime_error);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST(TemporaryNameBeside, IsBesideTheFileAndNotTheSameTwice) {
  const std::string first = TemporaryNameBeside("/var/lib/x/varnel-clock.prom");
  EXPECT_EQ(first.rfind("/var/lib/x/varnel-clock.prom.", 0), 0U) << first;
  EXPECT_NE(first, TemporaryNameBeside("/var/lib/x/varnel-clock.prom"));
}

}  // namespace
}  // namespace varnel::sync
