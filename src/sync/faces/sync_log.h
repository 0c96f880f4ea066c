// The service's log: one line per event on standard output (which systemd's journal takes), and
// the offsets appended to a CSV file for trending. Both may be written from any thread. The lines
// reach the sink through a LogQueue, so that a sink held up by its reader never holds up a set
// or the stop (what is dropped then is told in log_queue.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "sync/faces/csv_file.h"
#include "sync/faces/log_queue.h"

namespace varnel::sync {

class SyncLog {
 public:
  using Sink = LogQueue::Sink;
  // Each line goes to `out` whole, one at a time, in order, on the queue's writer thread;
  // `csv_path` may be empty (no CSV).
  SyncLog(Sink out, const std::string& csv_path);
  ~SyncLog();
  SyncLog(const SyncLog&) = delete;
  SyncLog& operator=(const SyncLog&) = delete;

  // "2024-03-05 14:07:10.012 hall: set (start) ...": the PC's local time, the display, the event.
  void Event(const std::string& display, const std::string& text,
             LogEvent event = LogEvent::kDetail);
  // An event of the service itself, for no one display.
  void Note(const std::string& text, LogEvent event = LogEvent::kDetail);
  // A CSV row: PC time of the report (local), display, display time, offset in ms.
  void Offset(const std::string& display, const std::string& pc_time,
              const std::string& display_time, double offset_ms);
  // Any thread: the files this writes (the CSV) are opened again at their paths, for a rotation
  // of the logs (SIGUSR1 to `sync`, or a reload of its config). Standard output is the
  // journal's, and not reopened.
  void ReopenFiles();

 private:
  void Line(const std::string& text, LogEvent event);

  std::mutex mutex_;  // the CSV's
  std::unique_ptr<CsvFile> csv_;
  LogQueue out_;
};

// Writes each line to standard output at once, so the journal has it at once. Calls `on_closed`
// at each line that standard output no longer takes (a pipe whose reader has gone).
SyncLog::Sink StandardOutputSink(std::function<void()> on_closed = {});

// The PC's local time now as "2024-03-05 14:07:10.012".
std::string LogTimeNow();

}  // namespace varnel::sync
