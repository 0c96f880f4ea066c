// Which sync log lines reach the Event Log, from lines as the engine and the service write them.
#include "service/log_events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::service {
namespace {

TEST(LogEventsTest, AFewLinesADayReachTheEventLog) {
  const std::string t = "2024-03-05 14:07:10.012 ";
  const std::vector<std::pair<std::string, std::optional<LogEvent>>> cases = {
      {"service: started, config C:\\ProgramData\\Varnel Setup Clock\\sync.toml",
       LogEvent::kStarted},
      {"service: stopped, exit code 64", LogEvent::kStopped},
      {"nothing to do: C:\\x\\sync.toml names no display", LogEvent::kIdle},
      {"config: sync.toml:7: display \"hall\": bad port", LogEvent::kConfigError},
      {"cannot run: offsets.csv: Permission denied", LogEvent::kError},
      {"hall: set (start) to 05.03.2024, 14:07:11", LogEvent::kSet},
      {"hall: set (interval) to 05.03.2024, 14:07:11 failed: the line took 3 of 25 bytes",
       LogEvent::kError},
      {"hall: not set (start): the line took no byte", LogEvent::kError},
      {"hall: gone: the device was removed", LogEvent::kGone},
      {"hall: back on COM3", LogEvent::kBack},
      {"hall: cannot open COM3: Unable to open com port (win error code: 2)", LogEvent::kError},
      {"hall: beyond the allowed offset: -1.204 s", LogEvent::kOffset},
      // Everyday lines stay in the service's own log.
      {"hall: open COM3", std::nullopt},
      {"hall: verdict: right, -0.002 s", std::nullopt},
      {"hall: within again: -0.002 s", std::nullopt},
      {"hall: refused 1 packet that is no clock report", std::nullopt},
      {"sync: keeping 1 display right", std::nullopt},
      {"sync: stopped", std::nullopt},
      {"PC clock stepped: every display is due", std::nullopt},
      // A display named like a service line is still a display.
      {"sync: set (start) to 05.03.2024, 14:07:11", LogEvent::kSet},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(EventOfLogLine(t + text), expected) << text;
    EXPECT_EQ(WithoutLogTime(t + text), text);
  }
}

}  // namespace
}  // namespace varnel::service
