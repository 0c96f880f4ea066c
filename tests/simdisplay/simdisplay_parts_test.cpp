// The pieces of the simulated display that need no pty: its calendar and clock, the packets it
// obeys and sends, the gathering of received bytes, its log and its command line.
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clock/pc_wall_clock.h"
#include "device_clock.h"
#include "display_packets.h"
#include "options.h"
#include "packet_gatherer.h"
#include "set_clock_log.h"

namespace varnel::simdisplay {
namespace {

CivilNanos At(const char* target_clock_text) {
  const std::optional<CivilNanos> time = ParseTargetClockText(target_clock_text);
  EXPECT_TRUE(time.has_value()) << target_clock_text;
  return time.value_or(0);
}

TEST(DisplayPackets, ReportCarriesTheWholeSecond) {
  EXPECT_EQ(ReportPacket(At("05/03/2024,14:07:09") + 800'000'000),
            std::string("*2:00=050324,140709#\r\n"));
}

TEST(DisplayPackets, ObeysOnlySetClockPacketsOfRealTimes) {
  struct Case {
    const char* packet;
    const char* time;  // nullptr: ignored
  };
  for (const Case& c : {
           Case{"*1:00=290224,235959#", "29/02/2024,23:59:59"},
           Case{"*1:00=010100,000000#", "01/01/2000,00:00:00"},
           Case{"*2:00=290224,235959#", nullptr},  // a report, not an order
           Case{"*1:00=290223,120000#", nullptr},  // no 29 February in 2023
           Case{"*1:00=310424,120000#", nullptr},
           Case{"*1:00=001224,120000#", nullptr},
           Case{"*1:00=011324,120000#", nullptr},
           Case{"*1:00=010124,240000#", nullptr},
           Case{"*1:00=010124,126000#", nullptr},
           Case{"*1:00=010124,120060#", nullptr},
           Case{"*1:00=AB0124,120000#", nullptr},
           Case{"*1:00=0101 4,120000#", nullptr},
           Case{"*1:00=010124,12000#", nullptr},
           Case{"*1:00=010124,1200000#", nullptr},
           Case{"*1:00=010124;120000#", nullptr},
       }) {
    SCOPED_TRACE(c.packet);
    const std::optional<CivilNanos> time = RequestedTime(c.packet);
    if (c.time == nullptr) {
      EXPECT_FALSE(time.has_value());
    } else {
      EXPECT_EQ(time, At(c.time));
    }
  }
}

TEST(DeviceClock, RunsAtItsOwnRateAndChangesSecondWhereItSays) {
  const CivilNanos start = At("31/12/2024,23:59:58");
  const std::int64_t steady = 123'456'789'000;
  for (const double drift_ppm : {0.0, 1000.0, -250.0, -500'000.0}) {
    SCOPED_TRACE(drift_ppm);
    DeviceClock clock(start + 300'000'000, steady, drift_ppm);
    const double rate = 1 + drift_ppm / 1e6;
    EXPECT_NEAR(static_cast<double>(clock.TimeAt(steady + 10 * kNanosPerSecond) - start),
                3e8 + 1e10 * rate, 2);
    std::int64_t at = steady;
    for (int change = 1; change <= 3; ++change) {
      const std::int64_t next = clock.NextChangeAfter(at);
      ASSERT_GT(next, at);
      EXPECT_EQ(clock.TimeAt(next), start + change * kNanosPerSecond);
      EXPECT_LT(clock.TimeAt(next - 1), start + change * kNanosPerSecond);
      at = next;
    }
    EXPECT_EQ(PacketFieldsText(clock.TimeAt(at)), "010125,000001");

    // Set: the new time counts from the instant given (the first byte of the packet).
    clock.Set(At("01/01/2030,12:00:00"), steady);
    EXPECT_EQ(clock.TimeAt(steady), At("01/01/2030,12:00:00"));
    EXPECT_NEAR(
        static_cast<double>(clock.TimeAt(steady + kNanosPerSecond) - At("01/01/2030,12:00:00")),
        1e9 * rate, 2);
  }
}

TEST(PacketGatherer, GathersFromStartMarkToCarriageReturn) {
  struct Case {
    std::string stream;
    std::vector<std::string> packets;
    std::vector<std::size_t> first_bytes;  // where each packet's "*" stands in the stream
  };
  const std::string packet = "*1:00=050324,140709#";
  const std::string overlong = "*" + std::string(PacketGatherer::kMaxText, 'A') + "\r";
  for (const Case& c : {
           Case{"ab\n" + packet + "\r\n", {packet}, {3}},
           Case{"*1:0*1:00=050324,140709#\r", {packet}, {4}},  // a "*" starts afresh
           Case{std::string("*1:00=\n05\0"
                            "0324,14\x01"
                            "0709#\n\r",
                            25),
                {packet},
                {0}},
           Case{packet + "\r\r" + "x\r", {packet}, {0}},  // nothing without a new "*"
           Case{overlong + packet + "\r", {packet}, {overlong.size()}},
           Case{"*\r*2:00=\xff\r", {"*", "*2:00=\xff"}, {0, 2}},
       }) {
    SCOPED_TRACE(c.stream);
    PacketGatherer gatherer;
    std::vector<std::string> texts;
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < c.stream.size(); ++i) {
      const auto at = static_cast<std::int64_t>(i);
      if (auto got = gatherer.Feed(c.stream[i], Instant{at, at + 1000})) {
        texts.push_back(got->text);
        firsts.push_back(static_cast<std::size_t>(got->first_byte.realtime_ns));
        EXPECT_EQ(got->first_byte.steady_ns, got->first_byte.realtime_ns + 1000);
        EXPECT_EQ(c.stream[static_cast<std::size_t>(got->carriage_return.realtime_ns)], '\r');
      }
    }
    EXPECT_EQ(texts, c.packets);
    EXPECT_EQ(firsts, c.first_bytes);
  }
}

TEST(SetClockLog, EndsTheLineAtTheLineFeedWhenOneFollows) {
  char path[] = "/tmp/simdisplay-log-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::int64_t second = 1'700'000'000LL * kNanosPerSecond;
  const auto packet = [&](std::int64_t first, std::int64_t cr) {
    return GatheredPacket{"*1:00=010130,120000#", Instant{second + first, first},
                          Instant{second + cr, cr}};
  };
  {
    SetClockLog log(path);
    log.Obeyed(packet(1, 2));
    log.Received('\n', Instant{second + 3, 3});  // line feed: the last byte
    log.Obeyed(packet(10, 20));
    log.Received('*', Instant{second + 30, 30});  // anything else: the carriage return was
    log.Obeyed(packet(100, 200));
    EXPECT_EQ(log.Deadline(), 200 + SetClockLog::kLineFeedWaitNs);
    log.Expire(199 + SetClockLog::kLineFeedWaitNs);
    log.Expire(200 + SetClockLog::kLineFeedWaitNs);
    EXPECT_FALSE(log.Deadline().has_value());
    log.Obeyed(packet(1000, 2000));  // written when the log closes
  }
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  EXPECT_EQ(std::remove(path), 0);
  const std::string pc =
      " " +
      PacketFieldsText(PcCivilAt(PcInstant(std::chrono::nanoseconds(second)), PcClockZone::kLocal));
  const std::string s = std::to_string(second / kNanosPerSecond);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       s + "000000001 " + s + "000000003 *1:00=010130,120000#" + pc,
                       s + "000000010 " + s + "000000020 *1:00=010130,120000#" + pc,
                       s + "000000100 " + s + "000000200 *1:00=010130,120000#" + pc,
                       s + "000001000 " + s + "000002000 *1:00=010130,120000#" + pc,
                   }));
}

TEST(Options, ReadsTheCommandLine) {
  const ParsedOptions parsed = ParseOptions({"--offset",
                                             "-3600.5",
                                             "--drift=20",
                                             "--noise",
                                             "3",
                                             "--split",
                                             "--baud=9600",
                                             "--link",
                                             "/tmp/a",
                                             "--link=/tmp/b",
                                             "--wine-com",
                                             "5",
                                             "--wineprefix",
                                             "/tmp/w",
                                             "--vanish-after",
                                             "2",
                                             "--come-back-after",
                                             "1",
                                             "--seed",
                                             "42",
                                             "--log",
                                             "/tmp/l",
                                             "--silent",
                                             "--flood",
                                             "--verbose"});
  ASSERT_EQ(parsed.error, "");
  const Options& o = parsed.options;
  EXPECT_EQ(o.offset_seconds, -3600.5);
  EXPECT_EQ(o.drift_ppm, 20);
  EXPECT_EQ(o.noise_rate, 3);
  EXPECT_EQ(o.baud, 9600);
  EXPECT_EQ(o.links, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));
  EXPECT_EQ(o.wine_com, 5);
  EXPECT_EQ(o.wineprefix, "/tmp/w");
  EXPECT_EQ(o.vanish_after_seconds, 2.0);
  EXPECT_EQ(o.come_back_after_seconds, 1.0);
  EXPECT_EQ(o.seed, 42U);
  EXPECT_EQ(o.log_path, "/tmp/l");
  EXPECT_TRUE(o.split && o.silent && o.flood && o.verbose);
}

TEST(Options, RefusesWhatCannotWork) {
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"--offset"},
           {"--offset", "1h"},
           {"--offset", "nan"},
           {"--drift", "-1000000"},
           {"--noise", "-1"},
           {"--baud", "-9600"},
           {"--seed", "-1"},
           {"--come-back-after", "1"},
           {"--vanish-after", "-1"},
           {"--wine-com", "5"},
           {"--wineprefix", "/tmp/w"},
           {"--wine-com", "0", "--wineprefix", "/tmp/w"},
           {"--link", ""},
           {"--connect", ""},
           {"--connect", "/tmp/s", "--link", "/tmp/l"},
           {"--split=1"},
           {"--port", "COM5"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(line));
    EXPECT_NE(ParseOptions(line).error, "");
  }
}

}  // namespace
}  // namespace varnel::simdisplay
