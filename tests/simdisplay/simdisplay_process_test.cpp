// varnel-simdisplay as the program under test meets it: a child process serving a pty, driven
// over the line like a PC would.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "simdisplay_process.h"

namespace varnel::simdisplay::testing {
namespace {

using namespace std::chrono_literals;

std::int64_t RealtimeNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string ReadLink(const std::string& path) {
  char target[256];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool Exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/simdisplay-test-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Each report shows the display's time within a few seconds of what `expected_offset` says.
void ExpectNearPcTime(const Received& report, std::int64_t expected_offset) {
  const std::int64_t off = PacketSecond(report.packet) - report.pc_second;
  EXPECT_GE(off, expected_offset - 3) << report.packet;
  EXPECT_LE(off, expected_offset + 1) << report.packet;
}

// The first report that shows the day `ddmmyy` (the one a set-clock packet named), or nothing
// when the line ends or stays quiet first.
std::optional<Received> ReportOfDay(LineClient& client, const char* ddmmyy) {
  for (;;) {
    std::optional<Received> report = client.NextReport();
    if (!report || report->packet.compare(6, 6, ddmmyy) == 0) {
      return report;
    }
  }
}

TEST(SimDisplay, ReportsOnceASecondAtPcTimeToWhoeverHasItOpen) {
  SimDisplayProcess display({});
  const std::optional<std::string> path = display.NextLine();
  ASSERT_TRUE(path.has_value());
  {
    LineClient client(*path);
    std::vector<Received> reports;
    for (int i = 0; i < 3; ++i) {
      const std::optional<Received> report = client.NextReport();
      ASSERT_TRUE(report.has_value()) << client.Raw();
      ExpectNearPcTime(*report, 0);
      reports.push_back(*report);
    }
    for (std::size_t i = 1; i < reports.size(); ++i) {
      const std::int64_t step =
          PacketSecond(reports[i].packet) - PacketSecond(reports[i - 1].packet);
      EXPECT_GE(step, 1);
      EXPECT_LE(step, 2);
    }
    // Nothing but the reports, each with CR and LF.
    std::string expected;
    for (const Received& r : reports) {
      expected += r.packet + "\r\n";
    }
    EXPECT_EQ(client.Raw().substr(0, expected.size()), expected);
  }
  // Reports sent while nobody listened do not greet the next client.
  std::this_thread::sleep_for(2500ms);
  const std::int64_t reopened_at = PcSecond();
  LineClient client(*path);
  const std::optional<Received> report = client.NextReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_GE(PacketSecond(report->packet), reopened_at) << client.Raw();
  EXPECT_EQ(display.Stop(), 0);
}

TEST(SimDisplay, ObeysAWellFormedSetClockPacketAtOnceAndNothingElse) {
  SimDisplayProcess display({});
  const std::optional<std::string> path = display.NextLine();
  ASSERT_TRUE(path.has_value());
  LineClient client(*path);

  for (const char* refused : {"*1:00=320130,120000#\r\n", "*2:00=010130,120000#\r\n",
                              "*1:00=010130,12000#\r\n", "*1:00=010130,120000\r\n"}) {
    client.Send(refused);
  }
  for (int i = 0; i < 2; ++i) {
    const std::optional<Received> report = client.NextReport();
    ASSERT_TRUE(report.has_value());
    ExpectNearPcTime(*report, 0);
  }

  // Noise and a line feed first, then the packet in pieces. The clock takes the packet's time
  // at its "*": a second later, when the carriage return comes, it is a second on.
  client.Send(std::string("zz\n\x01*3\r", 7));
  client.Send("*1:00=01");
  std::this_thread::sleep_for(1200ms);
  client.Send("0130,1");
  client.Send("20000#");
  client.Send("\r");
  client.Send("\n");
  const std::optional<Received> report = ReportOfDay(client, "010130");
  ASSERT_TRUE(report.has_value());
  // The report comes at once, not at the display's next second.
  const std::int64_t set_to = PacketSecond("*1:00=010130,120000#");
  EXPECT_GE(PacketSecond(report->packet), set_to + 1) << report->packet;
  EXPECT_LE(PacketSecond(report->packet), set_to + 2) << report->packet;
  const std::optional<Received> next = client.NextReport();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(PacketSecond(next->packet), PacketSecond(report->packet) + 1) << next->packet;
  EXPECT_EQ(display.Stop(), 0);
}

TEST(SimDisplay, OffsetShiftsItsClock) {
  for (const std::int64_t offset : {90061, -3600}) {
    SCOPED_TRACE(offset);
    SimDisplayProcess display({"--offset", std::to_string(offset)});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    const std::optional<Received> report = client.NextReport();
    ASSERT_TRUE(report.has_value());
    ExpectNearPcTime(*report, offset);
    EXPECT_EQ(display.Stop(SIGINT), 0);
  }
}

TEST(SimDisplay, VanishesAndComesBackUnderItsLinks) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "dosdevices").c_str(), 0755), 0);
  const std::string usb = dir / "ttyUSB0";
  const std::string com5 = dir / "dosdevices/com5";
  SimDisplayProcess display({"--link", usb, "--wine-com", "5", "--wineprefix", dir.Path(),
                             "--vanish-after", "1.5", "--come-back-after", "0.5"});
  const std::optional<std::string> first = display.NextLine();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(ReadLink(usb), *first);
  EXPECT_EQ(ReadLink(com5), *first);
  {
    LineClient client(usb);
    EXPECT_TRUE(client.NextReport().has_value());
    EXPECT_TRUE(client.SeesHangUp());
    EXPECT_FALSE(Exists(usb));
    EXPECT_FALSE(Exists(com5));
  }
  const std::optional<std::string> second = display.NextLine();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ReadLink(usb), *second);
  EXPECT_EQ(ReadLink(com5), *second);
  {
    LineClient client(com5);
    const std::optional<Received> report = client.NextReport();
    ASSERT_TRUE(report.has_value());
    ExpectNearPcTime(*report, 0);
  }
  EXPECT_EQ(display.Stop(), 0);
  EXPECT_FALSE(Exists(usb));
  EXPECT_FALSE(Exists(com5));
}

TEST(SimDisplay, NeverReplacesWhatItDidNotMake) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "dosdevices").c_str(), 0755), 0);
  const std::string file = dir / "ttyUSB0";
  std::ofstream(file) << "a real file";
  const std::string com5 = dir / "dosdevices/com5";
  ASSERT_EQ(symlink("/dev/null", com5.c_str()), 0);
  struct Case {
    std::vector<std::string> arguments;
  };
  for (const Case& c : {
           Case{{"--link", file}},
           Case{{"--wine-com", "5", "--wineprefix", dir.Path()}},
           // One good link and one refused: the good one does not stay behind.
           Case{{"--link", dir / "ttyUSB1", "--link", file}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    SimDisplayProcess display(c.arguments);
    EXPECT_FALSE(display.NextLine().has_value());
    EXPECT_NE(display.Wait(), 0);
  }
  std::stringstream content;
  content << std::ifstream(file).rdbuf();
  EXPECT_EQ(content.str(), "a real file");
  EXPECT_EQ(ReadLink(com5), "/dev/null");
  EXPECT_FALSE(Exists(dir / "ttyUSB1"));
}

TEST(SimDisplay, LogsEachObeyedPacketWithItsTimes) {
  TempDir dir;
  const std::string log = dir / "events.log";
  SimDisplayProcess display({"--log", log});
  const std::optional<std::string> path = display.NextLine();
  ASSERT_TRUE(path.has_value());
  LineClient client(*path);
  client.Send("*1:00=320130,120000#\r\n");  // refused: not logged

  const std::int64_t before_first = RealtimeNs();
  client.Send("*1:00=010130,120000#\r");
  std::this_thread::sleep_for(50ms);
  const std::int64_t before_line_feed = RealtimeNs();
  client.Send("\n");
  const std::optional<Received> report = ReportOfDay(client, "010130");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(display.Stop(), 0);
  const std::int64_t after_stop = RealtimeNs();

  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1U);
  std::istringstream fields(lines[0]);
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::string packet;
  std::string pc_clock;
  fields >> first >> last >> packet >> pc_clock;
  EXPECT_GE(first, before_first);
  EXPECT_LT(first, before_line_feed);
  EXPECT_GE(last, before_line_feed);  // the line feed, not the carriage return
  EXPECT_LE(last, after_stop);
  EXPECT_EQ(packet, "*1:00=010130,120000#");
  const time_t first_second = static_cast<time_t>(first / 1'000'000'000);
  tm local{};
  localtime_r(&first_second, &local);
  char expected[32];
  ASSERT_GT(std::strftime(expected, sizeof expected, "%d%m%y,%H%M%S", &local), 0U);
  EXPECT_EQ(pc_clock, expected);
}

// The host end of a virtual machine's serial port: the display connects to a socket served by
// someone else, reports and obeys over it, and ends when that end closes it.
TEST(SimDisplay, PlaysTheDisplayOnASocketItConnectsTo) {
  TempDir dir;
  const std::string socket_path = dir / "uart";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  SimDisplayProcess display({"--connect", socket_path});
  EXPECT_EQ(display.NextLine(), socket_path);
  const int connected = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(connected, 0);
  {
    LineClient client(connected);
    const std::optional<Received> report = client.NextReport();
    ASSERT_TRUE(report.has_value());
    ExpectNearPcTime(*report, 0);
    client.Send("*1:00=010130,120000#\r");
    EXPECT_TRUE(ReportOfDay(client, "010130").has_value());
  }
  EXPECT_EQ(display.Wait(), 0);
}

TEST(SimDisplay, LineTroubleLeavesTheReportsReadable) {
  {
    SCOPED_TRACE("noise between packets, split into pieces");
    SimDisplayProcess display({"--noise", "6", "--split", "--seed", "7"});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    std::size_t packets = 0;
    for (; packets < 3; ++packets) {
      const std::optional<Received> report = client.NextReport();
      ASSERT_TRUE(report.has_value());
      ExpectNearPcTime(*report, 0);
    }
    EXPECT_GT(client.Raw().size(), packets * 22);
    EXPECT_EQ(display.Stop(), 0);
  }
  {
    SCOPED_TRACE("a burst of noise longer than what the display keeps pending");
    SimDisplayProcess display({"--noise", "6000", "--seed", "3"});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(client.NextReport().has_value());
    }
    // Two bursts lie between the three reports.
    EXPECT_GT(client.Raw().size(), 2U * 5000);
    EXPECT_EQ(display.Stop(), 0);
  }
  {
    SCOPED_TRACE("flood: far more than one report a second");
    SimDisplayProcess display({"--flood"});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    for (int i = 0; i < 500; ++i) {
      const std::optional<Received> report = client.NextReport();
      ASSERT_TRUE(report.has_value());
      ASSERT_LE(PacketSecond(report->packet), report->pc_second + 1);
    }
    EXPECT_EQ(display.Stop(), 0);
  }
  {
    SCOPED_TRACE("flood at the pace of a slow line");
    SimDisplayProcess display({"--flood", "--baud", "1100"});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    ASSERT_TRUE(client.NextReport().has_value());
    // 110 bytes a second: five reports, where an unpaced flood sends thousands. Only the
    // upper side is held, which a slow machine cannot break.
    client.AnythingWithin(2s);
    EXPECT_LT(client.Raw().size(), 3U * 110 + 2 * 22);
    EXPECT_EQ(display.Stop(), 0);
  }
  {
    SCOPED_TRACE("silent: obeys, never reports");
    TempDir dir;
    SimDisplayProcess display({"--silent", "--log", dir / "log"});
    const std::optional<std::string> path = display.NextLine();
    ASSERT_TRUE(path.has_value());
    LineClient client(*path);
    client.Send("*1:00=010130,120000#\r\n");
    EXPECT_FALSE(client.AnythingWithin(2500ms));
    EXPECT_EQ(display.Stop(), 0);
    std::stringstream log;
    log << std::ifstream(dir / "log").rdbuf();
    EXPECT_NE(log.str().find("*1:00=010130,120000#"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnel::simdisplay::testing
