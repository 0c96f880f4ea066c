#include "service/service_log.h"

#include <share.h>

#include <array>
#include <cstdint>
#include <optional>

#include "service/messages.h"
#include "service/service_names.h"

namespace varnel::service {

namespace {

constexpr std::int64_t kRotateAt = 4 * 1024 * 1024;

// "YYYY-MM-DD hh:mm:ss.mmm ", which the Event Log has no need of: it has its own.
constexpr std::size_t kLogTimeLength = 24;

std::string WithoutLogTime(const std::string& line) {
  return line.size() > kLogTimeLength ? line.substr(kLogTimeLength) : line;
}

using sync::LogEvent;

struct EventKind {
  LogEvent event;
  DWORD message;
  WORD type;
};

constexpr std::array<EventKind, 11> kEventKinds{{
    {LogEvent::kStarted, MSG_STARTED, EVENTLOG_INFORMATION_TYPE},
    {LogEvent::kStopped, MSG_STOPPED, EVENTLOG_INFORMATION_TYPE},
    {LogEvent::kIdle, MSG_IDLE, EVENTLOG_INFORMATION_TYPE},
    {LogEvent::kSet, MSG_SET, EVENTLOG_INFORMATION_TYPE},
    {LogEvent::kGone, MSG_GONE, EVENTLOG_WARNING_TYPE},
    {LogEvent::kBack, MSG_BACK, EVENTLOG_WARNING_TYPE},
    {LogEvent::kOffset, MSG_OFFSET, EVENTLOG_WARNING_TYPE},
    {LogEvent::kError, MSG_ERROR, EVENTLOG_ERROR_TYPE},
    {LogEvent::kConfigError, MSG_CONFIG_ERROR, EVENTLOG_ERROR_TYPE},
    {LogEvent::kReloaded, MSG_RELOADED, EVENTLOG_INFORMATION_TYPE},
    {LogEvent::kNotReloaded, MSG_RELOAD_REFUSED, EVENTLOG_ERROR_TYPE},
}};

std::wstring Wide(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

void RotateIfLarge(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) != 0 &&
      (static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) > kRotateAt) {
    MoveFileExW(file.c_str(), (file + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

}  // namespace

ServiceLog::ServiceLog(const std::wstring& file)
    : event_source_(RegisterEventSourceW(nullptr, kEventSource)) {
  RotateIfLarge(file);
  // Readable while the service writes it; without it the Event Log still has what matters.
  file_ = _wfsopen(file.c_str(), L"a", _SH_DENYNO);
}

ServiceLog::~ServiceLog() {
  if (file_ != nullptr) {
    (void)std::fclose(file_);
  }
  if (event_source_ != nullptr) {
    DeregisterEventSource(event_source_);
  }
}

void ServiceLog::Line(const std::string& line, LogEvent event) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    (void)std::fprintf(file_, "%s\n", line.c_str());
    (void)std::fflush(file_);
  }
  if (event_source_ == nullptr) {
    return;
  }
  for (const EventKind& kind : kEventKinds) {
    if (kind.event == event) {
      const std::wstring text = Wide(WithoutLogTime(line));
      LPCWSTR strings[] = {text.c_str()};
      ReportEventW(event_source_, kind.type, 0, kind.message, nullptr, 1, 0, strings, nullptr);
    }
  }
}

void ServiceLog::Note(const std::string& text, LogEvent event) {
  Line(sync::LogTimeNow() + " " + text, event);
}

sync::SyncLog::Sink ServiceLog::Sink() {
  return [this](const std::string& line, LogEvent event) { Line(line, event); };
}

}  // namespace varnel::service
