// How the commands measure a report and print what they found, as text and as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "clock/pc_clock_state.h"
#include "clock/pc_wall_clock.h"
#include "clock/report_gatherer.h"
#include "clock/report_offset.h"

namespace varnel::cli {

// The note every offset carries, in the output as in --help.
extern const char* const kOffsetMethod;

// "05/03/2024,14:07:09.250413": a PC time to the microsecond, in the display's form.
std::string PcTimeText(CivilNanos time);
// "05/03/2024,14:07:09".
std::string DisplayTimeText(CivilNanos time);
// "-250.0 ms".
inline std::string OffsetText(std::int64_t offset_ns) { return varnel::OffsetText(offset_ns, 1); }
double Milliseconds(std::int64_t nanoseconds);
// "local", "UTC", "Asia/Tokyo".
std::string ZoneName(const PcClockZone& zone);
// The zone of --utc and --zone NAME, which the command line has checked already.
PcClockZone CommandZone(bool utc, const std::string& zone);

nlohmann::json ReportJson(const ReportOffset& offset);

// "synchronised, estimated error 0.5 ms (kernel (adjtimex))".
std::string PcClockText(const PcClockState& state);
nlohmann::json PcClockJson(const PcClockState& state);

// Prints `object` as one line of JSON on standard output.
void PrintJson(const nlohmann::json& object);

}  // namespace varnel::cli
