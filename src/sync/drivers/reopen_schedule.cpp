#include "sync/drivers/reopen_schedule.h"

namespace varnel {

namespace {

constexpr std::chrono::milliseconds kStartSpread{2000};
constexpr std::chrono::seconds kNetworkSilenceLimit{20};

bool IsNetworkPort(const std::string& port) {
  try {
    return ParseLineAddress(port).kind != LineAddress::Kind::kSerial;
  } catch (const BadLineAddress&) {
    return false;  // refused long before; nothing is opened for it
  }
}

}  // namespace

ReopenSchedule::ReopenSchedule(const std::string& port, std::chrono::milliseconds fixed_pause,
                               std::uint64_t seed)
    : network_(IsNetworkPort(port)), fixed_pause_(fixed_pause), random_(seed) {}

std::chrono::milliseconds ReopenSchedule::Below(std::chrono::milliseconds ceiling) {
  std::uniform_int_distribution<long long> draw(0, ceiling.count());
  return std::chrono::milliseconds(draw(random_));
}

std::chrono::milliseconds ReopenSchedule::FirstOpenDelay() {
  return network_ ? Below(kStartSpread) : std::chrono::milliseconds(0);
}

std::chrono::milliseconds ReopenSchedule::NextPause() {
  return network_ ? Below(backoff_.NextPause()) : fixed_pause_;
}

std::chrono::seconds ReopenSchedule::SilenceLimit() const {
  return network_ ? kNetworkSilenceLimit : std::chrono::seconds(0);
}

}  // namespace varnel
