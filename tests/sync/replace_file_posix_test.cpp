// The metrics file's rewrite in a folder others may write, as root would do it under the unit's
// UMask=0077: a planted link is never followed, and the file stays readable by node_exporter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sync/faces/replace_file.h"

namespace varnel::sync {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

class ReplaceFilePosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("replace_file_posix_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(ReplaceFilePosixTest, ALinkPlantedAtAFixedTemporaryNameIsNotFollowed) {
  const fs::path victim = folder_ / "shadow";
  std::ofstream(victim) << "root's own\n";
  const fs::path path = folder_ / "varnel-clock.prom";
  fs::create_symlink(victim, folder_ / "varnel-clock.prom.tmp");
  ReplaceFile(path.string(), "metrics\n");
  EXPECT_EQ(Contents(victim), "root's own\n");
  EXPECT_EQ(Contents(path), "metrics\n");
  EXPECT_FALSE(fs::is_symlink(path));
}

TEST_F(ReplaceFilePosixTest, IsReadableByEveryoneWhateverTheUmask) {
  const fs::path path = folder_ / "varnel-clock.prom";
  const Umask mask(077);
  for (int round = 0; round < 2; ++round) {  // made, then replaced
    ReplaceFile(path.string(), "metrics\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644U) << std::oct << (status.st_mode & 07777);
  }
}

}  // namespace
}  // namespace varnel::sync
