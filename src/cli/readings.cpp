#include "cli/readings.h"

#include <cstdio>
#include <iostream>

namespace varnel::cli {

const char* const kOffsetMethod =
    "whole seconds from the report, fraction from the arrival of its \"*\" (valid for displays "
    "that report at their change of second)";

std::string DisplayTimeText(CivilNanos time) { return ClockText(time); }

std::string PcTimeText(CivilNanos time) {
  const std::int64_t micros = (time - FloorDiv(time, kNanosPerSecond) * kNanosPerSecond) / 1000;
  char fraction[24];
  (void)std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
  return ClockText(time) + fraction;
}

double Milliseconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

std::string ZoneName(const PcClockZone& zone) { return zone.Name(); }

PcClockZone CommandZone(bool utc, const std::string& zone) {
  return zone.empty() ? ZoneFor(utc) : PcClockZone::Named(zone);
}

nlohmann::json ReportJson(const ReportOffset& offset) {
  return {{"display_time", DisplayTimeText(offset.display)},
          {"pc_time_at_star", PcTimeText(offset.pc_at_star)},
          {"offset_ns", offset.offset_ns},
          {"offset_ms", Milliseconds(offset.offset_ns)}};
}

namespace {

const char* SyncName(PcClockState::Sync sync) {
  switch (sync) {
    case PcClockState::Sync::kSynchronised:
      return "synchronised";
    case PcClockState::Sync::kUnsynchronised:
      return "not synchronised";
    case PcClockState::Sync::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace

std::string PcClockText(const PcClockState& state) {
  std::string text = SyncName(state.sync);
  if (state.estimated_error_s && state.sync == PcClockState::Sync::kSynchronised) {
    char error[48];
    (void)std::snprintf(error, sizeof error, ", estimated error %.3f ms",
                        *state.estimated_error_s * 1e3);
    text += error;
  }
  return text + " (" + state.source + ")";
}

nlohmann::json PcClockJson(const PcClockState& state) {
  nlohmann::json object = {{"sync", SyncName(state.sync)}, {"source", state.source}};
  object["estimated_error_s"] =
      state.estimated_error_s ? nlohmann::json(*state.estimated_error_s) : nlohmann::json();
  object["maximum_error_s"] =
      state.maximum_error_s ? nlohmann::json(*state.maximum_error_s) : nlohmann::json();
  return object;
}

void PrintJson(const nlohmann::json& object) {
  // A port name need not be UTF-8; JSON must be.
  std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace varnel::cli
