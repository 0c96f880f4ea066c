#include "sync/drivers/reopen_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace varnel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReopenSchedule, ASerialPortIsLookedForAtOnceAndThenAtTheFixedPause) {
#ifdef _WIN32
  const char* const ports[] = {"COM5", "COM12"};
#else
  const char* const ports[] = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI-if00", "COM5"};
#endif
  for (const char* port : ports) {
    SCOPED_TRACE(port);
    ReopenSchedule schedule(ParseLineAddress(port), milliseconds(500), 1);
    EXPECT_EQ(schedule.FirstOpenDelay(), milliseconds(0));
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(schedule.NextPause(), milliseconds(500));
    }
    EXPECT_EQ(schedule.SilenceLimit(), seconds(0));  // a display may be off for days
  }
}

TEST(ReopenSchedule, ANetworkLineBacksOffAtRandomBelowADoublingCeiling) {
  for (const char* port : {"tcp://192.0.2.10:4001", "rfc2217://[::1]:2217"}) {
    SCOPED_TRACE(port);
    ReopenSchedule schedule(ParseLineAddress(port), milliseconds(500), 7);
    EXPECT_LE(schedule.FirstOpenDelay(), milliseconds(2000));
    const std::vector<long long> ceilings = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (int round = 0; round < 2; ++round) {
      for (const long long ceiling : ceilings) {
        const milliseconds pause = schedule.NextPause();
        EXPECT_GE(pause, milliseconds(0));
        EXPECT_LE(pause, seconds(ceiling));
      }
      schedule.Proved();
    }
    EXPECT_GT(schedule.SilenceLimit(), seconds(2));  // a display reports every second
  }
}

// Displays behind servers that come back together: their opens must not fall together.
TEST(ReopenSchedule, ManyNetworkLinesSpreadTheirOpens) {
  std::map<long long, int> first_opens;  // per 100 ms
  std::map<long long, int> reconnects;   // per 100 ms, after the first loss
  std::vector<milliseconds> pauses;
  for (unsigned seed = 0; seed < 500; ++seed) {
    ReopenSchedule schedule(ParseLineAddress("tcp://192.0.2.10:" + std::to_string(4000 + seed)),
                            milliseconds(500), seed);
    ++first_opens[schedule.FirstOpenDelay().count() / 100];
    ++reconnects[schedule.NextPause().count() / 100];
  }
  const auto most = [](const std::map<long long, int>& buckets) {
    int largest = 0;
    for (const auto& bucket : buckets) {
      largest = std::max(largest, bucket.second);
    }
    return largest;
  };
  EXPECT_GE(first_opens.size(), 15U);
  EXPECT_LE(most(first_opens), 60);  // about 25 expected in each of 20
  EXPECT_GE(reconnects.size(), 8U);
  EXPECT_LE(most(reconnects), 100);  // about 50 expected in each of 10
}

}  // namespace
}  // namespace varnel
