#include "sync/faces/status_protocol.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace varnel::sync {

namespace {

double UnixSeconds(PcInstant at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

double Seconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double>(duration).count();
}

nlohmann::json ReportJson(const JudgedReport& report) {
  return {{"at", UnixSeconds(report.star_at)},
          {"at_ns", report.star_at.time_since_epoch().count()},
          {"pc_time", report.pc_time},
          {"display_time", report.display_time},
          {"offset_ns", report.offset.count()}};
}

std::string Error(const std::string& why) {
  return nlohmann::json{{"version", kStatusVersion}, {"ok", false}, {"error", why}}.dump();
}

}  // namespace

nlohmann::json RecordJson(const DisplayRecord& record, bool with_reports) {
  nlohmann::json last_set;
  if (record.last_set_at) {
    last_set = {{"at", UnixSeconds(*record.last_set_at)},
                {"reason", record.last_set_reason},
                {"verdict", record.last_set_verdict}};
  }
  nlohmann::json last_report;
  if (record.last_report) {
    last_report = ReportJson(*record.last_report);
    last_report["offset_s"] = Seconds(record.last_report->offset);
  }
  const std::optional<double> drift = record.DriftPpm();
  nlohmann::json json = {{"name", record.name},
                         {"line", record.line},
                         {"utc", record.utc},
                         {"state", DisplayStateText(record.state)},
                         {"max_offset_s", Seconds(record.max_offset)},
                         {"interval_s", record.interval.count()},
                         {"last_set", last_set},
                         {"last_report", last_report},
                         {"drift_ppm", drift ? nlohmann::json(*drift) : nlohmann::json()},
                         {"sets", record.sets},
                         {"sets_total", record.Sets()},
                         {"errors", record.errors},
                         {"errors_total", record.Errors()},
                         {"reconnects", record.reconnects},
                         {"refused", record.refused}};
  if (with_reports) {
    nlohmann::json reports = nlohmann::json::array();
    for (const JudgedReport& report : record.recent_reports) {
      reports.push_back(ReportJson(report));
    }
    json["reports"] = reports;
  }
  return json;
}

nlohmann::json StatusJson(const std::vector<DisplayRecord>& displays, bool reports,
                          std::optional<bool> pc_clock_synced) {
  nlohmann::json records = nlohmann::json::array();
  for (const DisplayRecord& record : displays) {
    records.push_back(RecordJson(record, reports));
  }
  return {{"version", kStatusVersion},
          {"ok", true},
          {"pc_clock_synchronised",
           pc_clock_synced ? nlohmann::json(*pc_clock_synced) : nlohmann::json()},
          {"displays", records}};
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
  if (verb == "status") {
    std::vector<DisplayRecord> displays = service.Snapshot();
    displays.erase(std::remove_if(displays.begin(), displays.end(),
                                  [&which](const DisplayRecord& record) {
                                    return !which.empty() && record.name != which &&
                                           record.line != which;
                                  }),
                   displays.end());
    if (!which.empty() && displays.empty()) {
      return Error("no display " + which);
    }
    return StatusJson(displays, !which.empty(), service.PcClockSynced()).dump();
  }
  if (verb == "set-now") {
    if (which.empty()) {
      return Error("set-now needs a display's name or --all");
    }
    if (!peer.may_write) {
      return Error("not allowed: only root and the sync's own user may ask for a set");
    }
    const std::string name = which == "--all" ? "" : which;
    if (!service.RequestSetNow(name, peer.Text())) {
      return Error("no display " + which);
    }
    return nlohmann::json{{"version", kStatusVersion}, {"ok", true}, {"asked", which}}.dump();
  }
  return Error("unknown request; one of: status [NAME], set-now NAME|--all");
}

}  // namespace varnel::sync
