// The service's log: every line of the sync log to a file in the data folder, and the events that
// matter to an administrator to the Application Event Log as well: the service's start and stop,
// a display set, gone or back, and errors. Reports and verdicts stay in the file, so the Event
// Log gets a few entries a day, not one a second.
#pragma once

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "sync/faces/sync_log.h"

namespace varnel::service {

class ServiceLog {
 public:
  // A file over kRotateAt bytes is kept as FILE.old and a new one begun.
  explicit ServiceLog(const std::wstring& file);
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // One line, as the sync log gives it (with its time); any thread.
  void Line(const std::string& line, sync::LogEvent event);
  // For lines of the service itself.
  void Note(const std::string& text, sync::LogEvent event);
  sync::SyncLog::Sink Sink();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  HANDLE event_source_ = nullptr;
};

}  // namespace varnel::service
