// The log's lines on their way to a sink that may block for as long as its reader pleases (a
// pipe to a stuck journal, a terminal held by Ctrl+S, a paused pager): the sink is called on a
// writer thread of its own, the only one that ever waits for it, so that no set and no stop of
// the displays ever waits for the log.
//
// At most kLogQueueLines lines wait; a line that finds the queue full is dropped, and the next
// line taken is preceded by one that says how many were. When the queue ends (the program
// stops) the writer has kLogFlushDeadline to write what waits; then what is left is given up and
// the writer, still held by the sink, is left to the end of the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sync/faces/log_event.h"

namespace varnel::sync {

inline constexpr std::size_t kLogQueueLines = 10000;
inline constexpr std::chrono::milliseconds kLogFlushDeadline{2000};

class LogQueue {
 public:
  // `event`: what the line tells, for the sinks that sort lines (the journal, the Event Log).
  using Sink = std::function<void(const std::string& line, LogEvent event)>;
  // `dropped_line(n)`: the line that tells of n lines dropped.
  LogQueue(Sink out, std::function<std::string(long long)> dropped_line,
           std::size_t capacity = kLogQueueLines,
           std::chrono::milliseconds flush_deadline = kLogFlushDeadline);
  // Waits at most the flush deadline for the writer.
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Any thread; never waits for the sink. The writer thread starts with the first line, so that
  // it is made by a thread of the program that has the stop signals blocked already.
  void Push(std::string line, LogEvent event = LogEvent::kDetail);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  const std::size_t capacity_;
  const std::chrono::milliseconds flush_deadline_;
};

}  // namespace varnel::sync
