#include "serial/win32/line_event_wait.h"

#include <iterator>

namespace varnel::win32 {

namespace {

// All ten kinds of line event, then without the modem-line kinds (a port without modem lines
// cannot wait for those), then received characters alone.
constexpr DWORD kEveryEvent = EV_RXCHAR | EV_TXEMPTY | EV_RXFLAG | EV_RING | EV_BREAK | EV_CTS |
                              EV_DSR | EV_ERR | EV_RLSD | EV_RX80FULL;
constexpr DWORD kModemLineEvents = EV_RING | EV_CTS | EV_DSR | EV_RLSD;
constexpr DWORD kEventMasks[] = {kEveryEvent, kEveryEvent & ~kModemLineEvents, EV_RXCHAR};
constexpr int kMaskSteps = static_cast<int>(std::size(kEventMasks));

// How often the queue is looked at when the driver cannot wait for events: received bytes are
// seen at most this late, and an idle port costs a hundred cheap calls a second.
constexpr DWORD kPollIntervalMs = 10;

}  // namespace

LineEventWait::LineEventWait(HANDLE comm, UniqueHandle signal)
    : comm_(comm), signal_(std::move(signal)) {
  SelectWidestMask(0);
}

void LineEventWait::SelectWidestMask(int from_step) {
  for (mask_step_ = from_step; mask_step_ < kMaskSteps; ++mask_step_) {
    if (SetCommMask(comm_, kEventMasks[mask_step_])) {
      return;
    }
  }
  polling_ = true;
}

LineEventWait::Wake LineEventWait::Await(HANDLE interrupt) {
  if (polling_) {
    switch (WaitForSingleObject(interrupt, kPollIntervalMs)) {
      case WAIT_TIMEOUT:
        return Wake::kLookAtQueue;
      case WAIT_OBJECT_0:
        return Wake::kInterrupted;
      default:
        return Wake::kGone;  // cannot even sleep: stop rather than spin
    }
  }

  ResetEvent(signal_.Get());
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = signal_.Get();
  events_ = 0;
  if (WaitCommEvent(comm_, &events_, &overlapped_)) {
    return EventOrFallBack();
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    return StepDown();
  }
  pending_ = true;

  const HANDLE wake_on[] = {signal_.Get(), interrupt};
  const DWORD woken = WaitForMultipleObjects(2, wake_on, FALSE, INFINITE);
  if (woken != WAIT_OBJECT_0) {
    CancelPendingWait();
    return woken == WAIT_OBJECT_0 + 1 ? Wake::kInterrupted : Wake::kGone;
  }
  pending_ = false;
  DWORD unused = 0;
  if (!GetOverlappedResult(comm_, &overlapped_, &unused, FALSE)) {
    events_ = 0;
  }
  return EventOrFallBack();
}

// A wait that ended without an event (and not by our interrupt) means the device has gone, or
// the driver cannot wait for line events at all; it is still there in the second case, and
// waiting again would only spin.
LineEventWait::Wake LineEventWait::EventOrFallBack() {
  if (events_ != 0) {
    return Wake::kLookAtQueue;
  }
  if (!DeviceAnswers()) {
    return Wake::kGone;
  }
  polling_ = true;
  return Wake::kLookAtQueue;
}

// The driver refused to start a wait with the current mask.
LineEventWait::Wake LineEventWait::StepDown() {
  if (!DeviceAnswers()) {
    return Wake::kGone;
  }
  SelectWidestMask(mask_step_ + 1);
  return Wake::kLookAtQueue;
}

void LineEventWait::CancelPendingWait() noexcept {
  if (!pending_) {
    return;
  }
  // Cancels only what this thread started on the handle: the wait, never a read or a write of
  // the UI thread. The OVERLAPPED may be reused only once the driver has let go of it.
  CancelIo(comm_);
  DWORD unused = 0;
  GetOverlappedResult(comm_, &overlapped_, &unused, TRUE);
  pending_ = false;
}

void LineEventWait::Stop() noexcept {
  if (stopped_) {
    return;
  }
  stopped_ = true;
  CancelPendingWait();
  SetCommMask(comm_, 0);
}

bool LineEventWait::DeviceAnswers() const {
  DWORD errors = 0;
  COMSTAT status{};
  return ClearCommError(comm_, &errors, &status) != FALSE;
}

}  // namespace varnel::win32
