// The Linux program in-process against varnel-simdisplay, a separate process playing the clock
// display: the user's whole road from picking COM5 to a display that agrees with the PC clock,
// and a display that is unplugged and plugged in again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "simdisplay_process.h"
#include "ui_qt/window_driver.h"

namespace varnel::testing {
namespace {

constexpr int kPatienceMs = 30000;  // only catches hangs
constexpr long kHourBehind = -3600;

bool Await(const std::function<bool()>& done) { return WaitFor(done, kPatienceMs); }

std::time_t PcNow() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

std::string ClockTextAt(std::time_t second) {
  std::tm local{};
  localtime_r(&second, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y,%H:%M:%S", &local);
  return std::string(text, length);
}

// True when `text` is the PC clock moved by `offset` seconds, give or take a second.
bool ShowsPcClock(const std::string& text, long offset) {
  const std::time_t now = PcNow() + offset;
  for (std::time_t second = now - 1; second <= now + 1; ++second) {
    if (text == ClockTextAt(second)) {
      return true;
    }
  }
  return false;
}

class SimDisplayTest : public WindowDriver {
 protected:
  // Reads device_ at each look-up, so the display may come back on another pty.
  SimDisplayTest()
      : WindowDriver([this](const std::string& name) {
          return name == "COM5" ? device_ : "/nonexistent/varnel-e2e/" + name;
        }) {
    char folder[] = "/tmp/varnel-e2e.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    folder_ = folder;
  }

  ~SimDisplayTest() override {
    delete window_.data();
    display_.reset();
    static_cast<void>(std::remove(LogPath().c_str()));
    rmdir(folder_.c_str());
  }

  std::string LogPath() const { return folder_ + "/set-clock.log"; }
  std::string LinkPath() const { return folder_ + "/com5"; }

  // Starts the display an hour behind the PC and takes the device path it prints.
  void StartDisplay(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"--offset", "-3600", "--log", LogPath()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    display_ = std::make_unique<SimDisplayProcess>(VARNEL_SIMDISPLAY_PATH, arguments);
    ASSERT_TRUE(TakeDevicePath()) << "the display printed no device path";
  }

  bool TakeDevicePath() {
    return Await([&] {
      const std::optional<std::string> line = display_->TryLine();
      if (line) {
        device_ = *line;
      }
      return line.has_value();
    });
  }

  std::string Target() { return Text("TargetClock"); }

  // Drops the list down, which discovers the ports, and clicks COM5 in it.
  void PickCom5() {
    Pick("COM5");
    EXPECT_EQ(Combo()->count(), 1) << "only COM5 leads to a device here";
    ASSERT_EQ(Combo()->currentText(), "COM5");
  }

  void OpenCom5() {
    PickCom5();
    Click("OpenPort");
    ASSERT_EQ(States(), "D D E E") << "the port did not open";
  }

  // Waits for the display's reports to show `offset` from the PC clock, then follows the next
  // few reports: each must still agree.
  void ExpectReportsAt(long offset, const char* when) {
    ASSERT_TRUE(Await([&] { return ShowsPcClock(Target(), offset); }))
        << when << ": Target Clock shows \"" << Target() << "\", PC clock " << ClockTextAt(PcNow());
    for (int report = 0; report < 3; ++report) {
      const std::string seen = Target();
      ASSERT_TRUE(Await([&] { return Target() != seen; })) << when << ": the reports stopped";
      EXPECT_TRUE(ShowsPcClock(Target(), offset)) << when << ": Target Clock shows \"" << Target()
                                                  << "\", PC clock " << ClockTextAt(PcNow());
    }
  }

  std::vector<std::string> LogLines() const {
    std::ifstream log(LogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  std::string folder_;
  std::unique_ptr<SimDisplayProcess> display_;
  std::string device_;
};

TEST_F(SimDisplayTest, UpdateBringsTheDisplayToThePcClock) {
  StartDisplay();
  Window().show();
  OpenCom5();
  ExpectReportsAt(kHourBehind, "before Update");

  Click("UpdateClock");
  EXPECT_EQ(States(), "D D E E");
  ExpectReportsAt(0, "after Update");

  // The display logs the packet it obeyed with the PC clock at its first byte: the packet
  // carries that very second.
  ASSERT_TRUE(Await([&] { return !LogLines().empty(); })) << "the display obeyed no packet";
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1U);
  std::istringstream fields(lines[0]);
  std::string first_ns, last_ns, packet, pc_clock;
  fields >> first_ns >> last_ns >> packet >> pc_clock;
  EXPECT_EQ(packet, "*1:00=" + pc_clock + "#") << lines[0];

  Click("ClosePort");
  EXPECT_EQ(States(), "E E D D");
  EXPECT_EQ(Target(), "");
  EXPECT_EQ(Text("SystemClock"), "");

  // Open again: the display, set before, still agrees with the PC.
  Click("OpenPort");
  ASSERT_EQ(States(), "D D E E") << "the port did not open again";
  ExpectReportsAt(0, "after opening again");
  Click("ClosePort");
  EXPECT_EQ(Target(), "");
  EXPECT_TRUE(errors_.empty()) << errors_.front().title.toStdString() << ": "
                               << errors_.front().text.toStdString();
}

TEST_F(SimDisplayTest, DisplayVanishingAndComingBackLeavesTheWindowUsable) {
  StartDisplay({"--vanish-after", "8", "--come-back-after", "5", "--link", LinkPath()});
  Window().show();
  OpenCom5();
  ExpectReportsAt(kHourBehind, "before the display vanished");

  // Its link goes with it.
  struct stat link {};
  ASSERT_TRUE(Await([&] { return lstat(LinkPath().c_str(), &link) != 0; }))
      << "the display did not vanish";
  Click("ClosePort");
  EXPECT_EQ(States(), "E E D D");
  EXPECT_EQ(Target(), "");

  ASSERT_TRUE(TakeDevicePath()) << "the display did not come back";
  PickCom5();
  Click("OpenPort");
  ASSERT_EQ(States(), "D D E E") << "the port did not open on the display come back";
  ExpectReportsAt(kHourBehind, "after the display came back");
  Click("ClosePort");
  EXPECT_EQ(Target(), "");
  EXPECT_TRUE(errors_.empty()) << errors_.front().title.toStdString() << ": "
                               << errors_.front().text.toStdString();
}

}  // namespace
}  // namespace varnel::testing
