#include "cli/sync_reports.h"

#include <stdexcept>
#include <thread>
#include <utility>

#include "cli/sync_client.h"
#include "clock/pc_wall_clock.h"
#include "sync/faces/status_keys.h"

namespace varnel::cli {

namespace {

namespace key = sync::status_key;

// The zone a running sync keeps the display in, as its status tells it.
PcClockZone ZoneOfStatus(const nlohmann::json& display) {
  const std::string name = ZoneNameOf(display);
  return name == PcClockZone::kLocal.Name() ? PcClockZone::kLocal : PcClockZone::Named(name);
}

}  // namespace

std::optional<SyncReportFeed> SyncReportFeed::Find(const std::string& channel,
                                                   const std::string& port) {
  const std::optional<nlohmann::json> display = DisplayHeldBySync(channel, port);
  if (!display) {
    return std::nullopt;
  }
  return SyncReportFeed(channel, display->value(key::kName, port));
}

bool SyncReportFeed::Newer(std::chrono::system_clock::time_point since,
                           std::vector<SyncReport>* reports) {
  const std::optional<nlohmann::json> display = DisplayHeldBySync(channel_, display_);
  if (!display) {
    return false;
  }
  const std::int64_t after =
      last_ns_
          ? *last_ns_
          : std::chrono::duration_cast<std::chrono::nanoseconds>(since.time_since_epoch()).count();
  const PcClockZone zone = ZoneOfStatus(*display);
  for (const nlohmann::json& r : (*display)[key::kReports]) {
    const std::int64_t at_ns = r.value(key::kAtNs, std::int64_t{0});
    if (at_ns <= after) {
      continue;
    }
    last_ns_ = at_ns;
    ReportOffset offset;
    offset.pc_at_star = PcCivilAt(PcInstant(std::chrono::nanoseconds(at_ns)), zone);
    offset.offset_ns = r.value(key::kOffsetNs, std::int64_t{0});
    offset.display = offset.pc_at_star + offset.offset_ns;
    reports->push_back({offset, at_ns});
  }
  if (!last_ns_) {
    last_ns_ = after;
  }
  return true;
}

int IdleLine::Write(const void* /*data*/, int /*count*/, std::chrono::milliseconds /*timeout*/) {
  return 0;
}

ReadResult IdleLine::Read(void* /*buffer*/, int /*capacity*/, std::chrono::milliseconds timeout) {
  constexpr std::chrono::milliseconds kLook{20};
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!interrupted_) {
    if (std::chrono::steady_clock::now() >= until) {
      return {ReadStatus::kTimedOut, 0};
    }
    std::this_thread::sleep_for(kLook);
  }
  return {ReadStatus::kInterrupted, 0};
}

void IdleLine::Interrupt() { interrupted_ = true; }

}  // namespace varnel::cli
