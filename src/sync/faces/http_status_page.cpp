#include "sync/faces/http_status_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace varnel::sync {

namespace {

int Rank(DisplayState state) {
  return static_cast<int>(std::find(std::begin(kWorstFirst), std::end(kWorstFirst), state) -
                          std::begin(kWorstFirst));
}

double Seconds(PcInstant from, PcInstant to) {
  return std::chrono::duration<double>(to - from).count();
}

// As the page's script words it too: "4 s ago", "12 min ago", "3 h ago", "2 d ago".
std::string Ago(PcInstant at, PcInstant now) {
  const double seconds = std::max(0.0, Seconds(at, now));
  char text[40];
  if (seconds < 120) {
    (void)std::snprintf(text, sizeof text, "%.0f s ago", std::floor(seconds));
  } else if (seconds < 7200) {
    (void)std::snprintf(text, sizeof text, "%.0f min ago", std::floor(seconds / 60));
  } else if (seconds < 2 * 86400) {
    (void)std::snprintf(text, sizeof text, "%.0f h ago", std::floor(seconds / 3600));
  } else {
    (void)std::snprintf(text, sizeof text, "%.0f d ago", std::floor(seconds / 86400));
  }
  return text;
}

std::string Signed(double value, const char* format) {
  char text[40];
  (void)std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Cell(const std::string& text, const char* css_class = nullptr) {
  std::string cell = "<td";
  if (css_class != nullptr) {
    cell += " class=\"";
    cell += css_class;
    cell += '"';
  }
  return cell + ">" + HtmlEscaped(text) + "</td>";
}

std::string Row(const DisplayRecord& d, PcInstant now) {
  const std::string state = DisplayStateText(d.state);
  std::string row = "<tr class=\"state-" + state + "\" data-name=\"" + HtmlEscaped(d.name) +
                    "\"><th scope=\"row\">" + HtmlEscaped(d.name) + "</th>" + Cell(d.line);
  row += "<td><span class=\"state\">" + state + "</span></td>";
  row += Cell(d.last_report
                  ? Signed(std::chrono::duration<double, std::milli>(d.last_report->offset).count(),
                           "%+.1f ms")
                  : "\u2013",
              "number");
  const std::optional<double> drift = d.DriftPpm();
  row += Cell(drift ? Signed(*drift, "%+.2f ppm") : "\u2013", "number");
  row += Cell(d.last_set_at ? Ago(*d.last_set_at, now) + " (" + d.last_set_reason + ")" : "never");
  row += Cell(d.last_report ? Ago(d.last_report->star_at, now) : "none");
  return row + "</tr>\n";
}

std::string PcClock(std::optional<bool> synced) {
  if (!synced) {
    return "<span id=\"pc-clock\" class=\"pc-unknown\">not known to be synchronised</span>";
  }
  return *synced ? "<span id=\"pc-clock\" class=\"pc-synced\">synchronised</span>"
                 : "<span id=\"pc-clock\" class=\"pc-unsynced\">not synchronised</span>";
}

}  // namespace

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string StatusPageHtml(std::vector<DisplayRecord> displays, std::optional<bool> pc_clock_synced,
                           const std::string& version, PcInstant now) {
  std::stable_sort(
      displays.begin(), displays.end(),
      [](const DisplayRecord& a, const DisplayRecord& b) { return Rank(a.state) < Rank(b.state); });
  std::string order;
  for (const DisplayState state : kWorstFirst) {
    order += std::string(order.empty() ? "" : " ") + DisplayStateText(state);
  }
  char now_text[40];
  (void)std::snprintf(now_text, sizeof now_text, "%.3f",
                      std::chrono::duration<double>(now.time_since_epoch()).count());
  std::string page;
  page.reserve(512 + displays.size() * 400);
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Varnel clock displays</title>\n"
      "<link rel=\"stylesheet\" href=\"/status.css\">\n"
      "<link rel=\"icon\" href=\"/icon.svg\" type=\"image/svg+xml\">\n"
      "<script src=\"/status.js\" defer></script>\n</head>\n<body>\n<header>\n"
      "<h1>Varnel clock displays</h1>\n<p>PC clock: ";
  page += PcClock(pc_clock_synced);
  page += " \u00b7 varnel-clock " + HtmlEscaped(version) + "</p>\n";
  page += "<p id=\"counts\" role=\"status\" aria-live=\"polite\">" + DisplaysSummary(displays) +
          "</p>\n";
  page +=
      "<p id=\"changes\" class=\"visually-hidden\" aria-live=\"polite\"></p>\n"
      "<p id=\"filter-box\" hidden><label for=\"filter\">Filter by name, port or state</label> "
      "<input id=\"filter\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\"></p>\n"
      "<p id=\"freshness\">As served; reload for the latest "
      "(the page updates itself where JavaScript runs).</p>\n</header>\n<main>\n"
      "<table id=\"displays\" data-worst-first=\"";
  page += order + "\" data-now=\"" + now_text + "\">\n";
  page +=
      "<caption>Every display, worst first</caption>\n<thead><tr>"
      "<th scope=\"col\">Display</th><th scope=\"col\">Port</th><th scope=\"col\">State</th>"
      "<th scope=\"col\">Offset</th><th scope=\"col\">Drift</th><th scope=\"col\">Last set</th>"
      "<th scope=\"col\">Last report</th></tr></thead>\n<tbody>\n";
  for (const DisplayRecord& d : displays) {
    page += Row(d, now);
  }
  page += "</tbody>\n</table>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace varnel::sync
