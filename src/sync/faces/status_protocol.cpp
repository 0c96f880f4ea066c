#include "sync/faces/status_protocol.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <vector>

#include "line/clock_line.h"
#include "sync/faces/status_keys.h"

namespace varnel::sync {

namespace {

namespace key = status_key;

double UnixSeconds(PcInstant at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

double Seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

nlohmann::json ReportJson(const JudgedReport& report) {
  return {{key::kAt, UnixSeconds(report.star_at)},
          {key::kAtNs, report.star_at.time_since_epoch().count()},
          {key::kPcTime, report.pc_time},
          {key::kDisplayTime, report.display_time},
          {key::kOffsetNs, report.offset.count()}};
}

// A name is UTF-8 by the time it is a display's (the config and the command line refuse any
// other), but what a client asks for is echoed back and need not be: replaced, never thrown on.
std::string Dump(const nlohmann::json& reply) {
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Error(const std::string& why) {
  return Dump({{key::kVersion, kStatusVersion}, {key::kOk, false}, {key::kError, why}});
}

std::string Refusal(const std::string& why, const char* cause) {
  return Dump({{key::kVersion, kStatusVersion},
               {key::kOk, false},
               {key::kError, why},
               {key::kCause, cause}});
}

// The line `port` reaches, so that "/dev//ttyUSB0" or a by-id link finds the display on
// "/dev/ttyUSB0" as the config's check of ports named twice would; nothing for what names none.
std::optional<std::string> PortIdentityOf(const std::string& port) {
  try {
    return PortIdentity(ParseLineAddress(port));
  } catch (const BadLineAddress&) {
    return std::nullopt;
  }
}

// The display `which` names: by its name, else by the line its port reaches.
class DisplayFinder {
 public:
  explicit DisplayFinder(const std::string& which) : which_(which), key_(PortIdentityOf(which)) {}
  bool Names(const DisplayRecord& record) const {
    return record.name == which_ || (key_ && PortIdentityOf(record.line) == key_);
  }

 private:
  std::string which_;
  std::optional<std::string> key_;
};

const char* const kUnsyncedWhy =
    "the PC clock is not synchronised: no display is set until it is (allow_unsynced is off)";

// Why the sync will not set `record` when asked now; empty when it will.
std::string WhyNotSet(const DisplayRecord& record) {
  if (record.state == DisplayState::kAbsent) {
    return record.name + " is absent: its line cannot be opened now";
  }
  return {};
}

std::string SetNowReply(const std::string& which, const StatusPeer& peer, Scheduler& service) {
  if (which.empty()) {
    return Error("set-now needs a display's name or --all");
  }
  if (!peer.may_write) {
    return Refusal("not allowed: only root and the sync's own user may ask for a set",
                   set_now_cause::kRights);
  }
  const std::vector<DisplayRecord> records = service.Snapshot();
  const DisplayFinder finder(which);
  const bool all = which == status_request::kAll;
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&finder](const DisplayRecord& r) { return finder.Names(r); });
  if (!all) {
    if (found == records.end()) {
      return Refusal("no display " + which, set_now_cause::kUnknown);
    }
    const std::string why = WhyNotSet(*found);
    if (!why.empty()) {
      return Refusal(why, set_now_cause::kAbsent);
    }
  }
  if (service.PcClockSynced() == false && !service.SetsWhileUnsynced()) {
    return Refusal(kUnsyncedWhy, set_now_cause::kUnsynchronised);
  }
  if (!all) {
    (void)service.RequestSetNow(found->name, peer.Text());
    return Dump({{key::kVersion, kStatusVersion}, {key::kOk, true}, {key::kAsked, found->name}});
  }
  nlohmann::json not_set = nlohmann::json::array();
  for (const DisplayRecord& record : records) {
    const std::string why = WhyNotSet(record);
    if (!why.empty()) {
      not_set.push_back({{key::kName, record.name}, {key::kWhy, why}});
    }
  }
  if (!records.empty() && not_set.size() == records.size()) {
    return Refusal("every display is absent: none can be set now", set_now_cause::kAbsent);
  }
  (void)service.RequestSetNow("", peer.Text());
  return Dump({{key::kVersion, kStatusVersion},
               {key::kOk, true},
               {key::kAsked, which},
               {key::kNotSet, not_set}});
}

}  // namespace

nlohmann::json RecordJson(const DisplayRecord& record, bool with_reports) {
  nlohmann::json last_set;
  if (record.last_set_at) {
    last_set = {{key::kAt, UnixSeconds(*record.last_set_at)},
                {key::kReason, record.last_set_reason},
                {key::kVerdict, record.last_set_verdict}};
  }
  nlohmann::json last_report;
  if (record.last_report) {
    last_report = ReportJson(*record.last_report);
    last_report[key::kOffsetS] = Seconds(record.last_report->offset);
  }
  const std::optional<double> drift = record.DriftPpm();
  nlohmann::json json = {{key::kName, record.name},
                         {key::kLine, record.line},
                         {key::kUtc, record.utc},
                         {key::kZone, record.zone},
                         {key::kState, DisplayStateText(record.state)},
                         {key::kMaxOffsetS, Seconds(record.max_offset)},
                         {key::kIntervalS, record.interval.count()},
                         {key::kLastSet, last_set},
                         {key::kLastReport, last_report},
                         {key::kDriftPpm, drift ? nlohmann::json(*drift) : nlohmann::json()},
                         {key::kSets, record.sets},
                         {key::kSetsTotal, record.Sets()},
                         {key::kErrors, record.errors},
                         {key::kErrorsTotal, record.Errors()},
                         {key::kReconnects, record.reconnects},
                         {key::kRefused, record.refused}};
  if (with_reports) {
    nlohmann::json reports = nlohmann::json::array();
    for (const JudgedReport& report : record.recent_reports) {
      reports.push_back(ReportJson(report));
    }
    json[key::kReports] = reports;
  }
  return json;
}

bool IsUtf8Text(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

nlohmann::json StatusJson(const std::vector<DisplayRecord>& displays, bool reports,
                          std::optional<bool> pc_clock_synced) {
  nlohmann::json records = nlohmann::json::array();
  for (const DisplayRecord& record : displays) {
    records.push_back(RecordJson(record, reports));
  }
  return {{key::kVersion, kStatusVersion},
          {key::kOk, true},
          {key::kPcClockSynchronised,
           pc_clock_synced ? nlohmann::json(*pc_clock_synced) : nlohmann::json()},
          {key::kDisplays, records}};
}

std::string StatusReply(const std::string& request, const StatusPeer& peer, Scheduler& service) {
  std::istringstream words(request);
  std::string verb;
  std::string which;
  std::string extra;
  words >> verb >> which >> extra;
  if (!extra.empty()) {
    return Error("one name at most");
  }
  if (verb == status_request::kStatus) {
    const DisplayFinder finder(which);
    std::vector<DisplayRecord> displays = service.Snapshot();
    displays.erase(std::remove_if(displays.begin(), displays.end(),
                                  [&which, &finder](const DisplayRecord& record) {
                                    return !which.empty() && !finder.Names(record);
                                  }),
                   displays.end());
    if (!which.empty() && displays.empty()) {
      return Error("no display " + which);
    }
    return Dump(StatusJson(displays, !which.empty(), service.PcClockSynced()));
  }
  if (verb == status_request::kSetNow) {
    return SetNowReply(which, peer, service);
  }
  return Error("unknown request; one of: status [NAME], set-now NAME|--all");
}

}  // namespace varnel::sync
