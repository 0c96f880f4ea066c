#include "service/log_events.h"

#include <array>
#include <string_view>

namespace varnel::service {

namespace {

// "YYYY-MM-DD hh:mm:ss.mmm "
constexpr std::size_t kTimeLength = 24;

struct Pattern {
  bool display;  // after "NAME: ", or for the service itself
  std::string_view start;
  std::string_view anywhere;  // must also be in the line ("" for none)
  LogEvent event;
};

// The first that fits wins.
constexpr std::array<Pattern, 12> kPatterns{{
    {false, "service: started", "", LogEvent::kStarted},
    {false, "service: stopped", "", LogEvent::kStopped},
    {false, "nothing to do", "", LogEvent::kIdle},
    {false, "config: ", "", LogEvent::kConfigError},
    {false, "cannot run: ", "", LogEvent::kError},
    {true, "set (", " failed", LogEvent::kError},
    {true, "set (", "", LogEvent::kSet},
    {true, "gone: ", "", LogEvent::kGone},
    {true, "back on ", "", LogEvent::kBack},
    {true, "cannot open ", "", LogEvent::kError},
    {true, "not set (", "", LogEvent::kError},
    {true, "beyond the allowed offset: ", "", LogEvent::kOffset},
}};

}  // namespace

std::string WithoutLogTime(const std::string& line) {
  return line.size() > kTimeLength && line[kTimeLength - 1] == ' ' ? line.substr(kTimeLength)
                                                                   : line;
}

std::optional<LogEvent> EventOfLogLine(const std::string& line) {
  const std::string text = WithoutLogTime(line);
  const std::size_t colon = text.find(": ");
  const std::string_view after_name =
      colon == std::string::npos ? std::string_view() : std::string_view(text).substr(colon + 2);
  for (const Pattern& p : kPatterns) {
    const std::string_view subject = p.display ? after_name : std::string_view(text);
    if (subject.substr(0, p.start.size()) == p.start &&
        (p.anywhere.empty() || subject.find(p.anywhere) != std::string_view::npos)) {
      return p.event;
    }
  }
  return std::nullopt;
}

}  // namespace varnel::service
