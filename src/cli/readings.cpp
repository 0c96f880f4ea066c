#include "cli/readings.h"

#include <cstdio>
#include <iostream>

namespace varnel::cli {

const char* const kOffsetMethod =
    "whole seconds from the report, fraction from the arrival of its \"*\" (valid for displays "
    "that report at their change of second)";

std::optional<ReportOffset> MeasureReport(const GatheredReport& report, PcClockZone zone) {
  return OffsetOfReport(report.target_clock_text, PcCivilAt(report.star_at, zone));
}

std::string DisplayTimeText(CivilNanos time) { return ClockText(time); }

std::string PcTimeText(CivilNanos time) {
  const std::int64_t micros = (time - FloorDiv(time, kNanosPerSecond) * kNanosPerSecond) / 1000;
  char fraction[24];
  std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
  return ClockText(time) + fraction;
}

double Milliseconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

std::string OffsetText(std::int64_t offset_ns) {
  char text[48];
  std::snprintf(text, sizeof text, "%+.1f ms", Milliseconds(offset_ns));
  return text;
}

const char* ZoneName(PcClockZone zone) { return zone == PcClockZone::kUtc ? "UTC" : "local"; }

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
    std::snprintf(error, sizeof error, ", estimated error %.3f ms", *state.estimated_error_s * 1e3);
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

void PrintJson(const nlohmann::json& object) { std::cout << object.dump() << std::endl; }

}  // namespace varnel::cli
