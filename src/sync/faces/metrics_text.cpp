#include "sync/faces/metrics_text.h"

#include <cstdio>
#include <sstream>

#include "sync/engine/sync_plan.h"

namespace varnel::sync {

namespace {

constexpr const char* kErrorKinds[] = {"open", "gone", "write"};
constexpr DueReason kSetReasons[] = {
    DueReason::kStart,     DueReason::kBack,      DueReason::kInterval, DueReason::kOffset,
    DueReason::kClockStep, DueReason::kUtcOffset, DueReason::kAsked};

// A label value as the text format takes it: backslash, double quote and line feed escaped.
std::string Escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char text[40];
  (void)std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

double UnixSeconds(PcInstant at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

class Family {
 public:
  Family(std::ostringstream& out, const char* name, const char* type, const char* help)
      : out_(out), name_(name) {
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  void Sample(const std::string& labels, double value) {
    out_ << name_ << '{' << labels << "} " << Number(value) << '\n';
  }

 private:
  std::ostringstream& out_;
  const char* name_;
};

std::string DisplayLabel(const DisplayRecord& d) { return "display=\"" + Escaped(d.name) + "\""; }

bool Up(DisplayState state) {
  return state != DisplayState::kAbsent && state != DisplayState::kOpening;
}

// The program itself and the PC clock it sets the displays from.
void ProgramFamilies(std::ostringstream& out, const std::string& version,
                     std::optional<bool> pc_clock_synced) {
  {
    Family f(out, "varnel_clock_build_info", "gauge", "The program's version.");
    f.Sample("version=\"" + Escaped(version) + "\"", 1);
  }
  if (pc_clock_synced) {
    Family f(out, "varnel_clock_pc_clock_synchronised", "gauge",
             "Whether the PC clock is synchronised to a reference (1) or not (0).");
    out << "varnel_clock_pc_clock_synchronised " << (*pc_clock_synced ? 1 : 0) << '\n';
  }
}

// Where each display stands now.
void DisplayStateFamilies(std::ostringstream& out, const std::vector<DisplayRecord>& displays) {
  {
    Family f(out, "varnel_clock_display_up", "gauge", "Whether the display's line is open.");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d), Up(d.state) ? 1 : 0);
    }
  }
  {
    Family f(out, "varnel_clock_display_info", "gauge",
             "What the display is kept in: its zone (local: the PC's own).");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d) + ",zone=\"" + Escaped(d.zone) + "\"", 1);
    }
  }
  {
    Family f(out, "varnel_clock_display_state", "gauge", "The display's state (1: this one).");
    for (const DisplayRecord& d : displays) {
      for (const DisplayState state : kAllDisplayStates) {
        f.Sample(DisplayLabel(d) + ",state=\"" + DisplayStateText(state) + "\"",
                 d.state == state ? 1 : 0);
      }
    }
  }
}

// Each display's offset, settings and times.
void DisplayTimeFamilies(std::ostringstream& out, const std::vector<DisplayRecord>& displays) {
  {
    Family f(out, "varnel_clock_display_offset_seconds", "gauge",
             "The display's time minus the PC's in its last report (positive: ahead).");
    for (const DisplayRecord& d : displays) {
      if (d.last_report) {
        f.Sample(DisplayLabel(d), std::chrono::duration<double>(d.last_report->offset).count());
      }
    }
  }
  {
    Family f(out, "varnel_clock_display_max_offset_seconds", "gauge",
             "The offset beyond which the display is set again.");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d), std::chrono::duration<double>(d.max_offset).count());
    }
  }
  {
    Family f(out, "varnel_clock_display_interval_seconds", "gauge",
             "The time between two sets of the display by its interval.");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d), static_cast<double>(d.interval.count()));
    }
  }
  {
    Family f(out, "varnel_clock_display_drift_ppm", "gauge",
             "The display's drift since its last set (positive: runs fast).");
    for (const DisplayRecord& d : displays) {
      if (const std::optional<double> ppm = d.DriftPpm()) {
        f.Sample(DisplayLabel(d), *ppm);
      }
    }
  }
  {
    Family f(out, "varnel_clock_display_last_set_timestamp_seconds", "gauge",
             "When the display was last set (Unix time).");
    for (const DisplayRecord& d : displays) {
      if (d.last_set_at) {
        f.Sample(DisplayLabel(d), UnixSeconds(*d.last_set_at));
      }
    }
  }
  {
    Family f(out, "varnel_clock_display_last_report_timestamp_seconds", "gauge",
             "When the display's last judged report arrived (Unix time).");
    for (const DisplayRecord& d : displays) {
      if (d.last_report) {
        f.Sample(DisplayLabel(d), UnixSeconds(d.last_report->star_at));
      }
    }
  }
}

// What has happened to each display since the start.
void DisplayCounterFamilies(std::ostringstream& out, const std::vector<DisplayRecord>& displays) {
  {
    Family f(out, "varnel_clock_display_sets_total", "counter", "Sets of the display, by reason.");
    for (const DisplayRecord& d : displays) {
      for (const DueReason reason : kSetReasons) {
        const auto found = d.sets.find(DueReasonText(reason));
        f.Sample(DisplayLabel(d) + ",reason=\"" + Escaped(DueReasonText(reason)) + "\"",
                 found == d.sets.end() ? 0 : static_cast<double>(found->second));
      }
    }
  }
  {
    Family f(out, "varnel_clock_display_errors_total", "counter",
             "Errors of the display's line, by kind (open, gone, write).");
    for (const DisplayRecord& d : displays) {
      for (const char* kind : kErrorKinds) {
        const auto found = d.errors.find(kind);
        f.Sample(DisplayLabel(d) + ",kind=\"" + kind + "\"",
                 found == d.errors.end() ? 0 : static_cast<double>(found->second));
      }
    }
  }
  {
    Family f(out, "varnel_clock_display_reconnects_total", "counter",
             "Times the display's line came back after it was gone.");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d), static_cast<double>(d.reconnects));
    }
  }
  {
    Family f(out, "varnel_clock_display_refused_packets_total", "counter",
             "Packets from the display that were no clock report.");
    for (const DisplayRecord& d : displays) {
      f.Sample(DisplayLabel(d), static_cast<double>(d.refused));
    }
  }
}

}  // namespace

std::string MetricsText(const std::vector<DisplayRecord>& displays,
                        std::optional<bool> pc_clock_synced, const std::string& version) {
  std::ostringstream out;
  ProgramFamilies(out, version, pc_clock_synced);
  DisplayStateFamilies(out, displays);
  DisplayTimeFamilies(out, displays);
  DisplayCounterFamilies(out, displays);
  return out.str();
}

}  // namespace varnel::sync
