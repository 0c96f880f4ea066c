#include "sync/engine/sync_plan.h"

#include <utility>

namespace varnel::sync {

namespace {
constexpr std::chrono::milliseconds kHalfSecond{500};
}  // namespace

const char* DueReasonText(DueReason reason) {
  switch (reason) {
    case DueReason::kNone:
      return "not due";
    case DueReason::kStart:
      return "start";
    case DueReason::kBack:
      return "back";
    case DueReason::kInterval:
      return "interval";
    case DueReason::kOffset:
      return "offset";
    case DueReason::kClockStep:
      return "PC clock stepped";
    case DueReason::kUtcOffset:
      return "UTC offset changed";
    case DueReason::kAsked:
      return "asked";
  }
  return "?";
}

SyncPlan::SyncPlan(const std::vector<DisplayTiming>& timings) {
  displays_.reserve(timings.size());
  for (const DisplayTiming& timing : timings) {
    Display d;
    d.timing = timing;
    displays_.push_back(d);
  }
}

std::size_t SyncPlan::Add(const DisplayTiming& timing) {
  Display d;
  d.timing = timing;
  displays_.push_back(d);
  return displays_.size() - 1;
}

void SyncPlan::Remove(std::size_t id) {
  Display& d = displays_[id];
  d.removed = true;
  d.present = false;
  d.pending = DueReason::kNone;
}

void SyncPlan::Retime(std::size_t id, const DisplayTiming& timing) {
  displays_[id].timing = timing;
}

void SyncPlan::Appeared(std::size_t id) {
  Display& d = displays_[id];
  if (d.removed) {
    return;
  }
  d.present = true;
  d.pending = d.seen_before ? DueReason::kBack : DueReason::kStart;
  d.seen_before = true;
}

void SyncPlan::Gone(std::size_t id) {
  Display& d = displays_[id];
  d.present = false;
  d.pending = DueReason::kNone;
}

bool SyncPlan::Reported(std::size_t id, std::chrono::nanoseconds offset, SteadyTime now) {
  Display& d = displays_[id];
  if (!d.present || d.pending != DueReason::kNone) {
    return false;
  }
  const std::chrono::nanoseconds magnitude = offset < offset.zero() ? -offset : offset;
  if (magnitude <= d.timing.max_offset) {
    return false;
  }
  if (d.last_offset_set && now - *d.last_offset_set < kOffsetRetryPause) {
    return false;
  }
  d.pending = DueReason::kOffset;
  d.last_offset_set = now;
  return true;
}

void SyncPlan::ClockJumped(DueReason reason) {
  for (Display& d : displays_) {
    if (d.present) {
      d.pending = reason;
    }
  }
}

void SyncPlan::ClockJumped(DueReason reason, const std::vector<std::size_t>& ids) {
  for (const std::size_t id : ids) {
    if (displays_[id].present) {
      displays_[id].pending = reason;
    }
  }
}

void SyncPlan::Asked(std::optional<std::size_t> id) {
  for (std::size_t i = 0; i < displays_.size(); ++i) {
    Display& d = displays_[i];
    if (d.present && (!id || *id == i)) {
      d.pending = DueReason::kAsked;
    }
  }
}

void SyncPlan::Sent(std::size_t id, SteadyTime now) {
  Display& d = displays_[id];
  d.pending = DueReason::kNone;
  d.last_sent = now;
}

DueReason SyncPlan::DueAt(std::size_t id, SteadyTime now) const {
  const Display& d = displays_[id];
  if (!d.present) {
    return DueReason::kNone;
  }
  if (d.pending != DueReason::kNone) {
    return d.pending;
  }
  // Packets go right after a change of second, so the interval ends at one too: due from half a
  // second before it, which the wait for the change then rounds to the right second.
  if (d.last_sent && now + kHalfSecond >= *d.last_sent + d.timing.interval) {
    return DueReason::kInterval;
  }
  return DueReason::kNone;
}

std::vector<std::size_t> SyncPlan::DueDisplays(SteadyTime now) const {
  std::vector<std::size_t> due;
  for (std::size_t id = 0; id < displays_.size(); ++id) {
    if (DueAt(id, now) != DueReason::kNone) {
      due.push_back(id);
    }
  }
  return due;
}

std::optional<SteadyTime> SyncPlan::NextIntervalDue() const {
  std::optional<SteadyTime> next;
  for (const Display& d : displays_) {
    if (d.present && d.last_sent) {
      const SteadyTime due = *d.last_sent + d.timing.interval - kHalfSecond;
      if (!next || due < *next) {
        next = due;
      }
    }
  }
  return next;
}

}  // namespace varnel::sync
