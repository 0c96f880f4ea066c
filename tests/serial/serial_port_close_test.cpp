// Closing against a busy watcher, a device that disappears, and tasks that outlive the port.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "serial/serial_error.h"
#include "serial_port_fixture.h"

namespace varnel::testing {
namespace {

// Waits (without running UI tasks) until the watcher has posted `tasks` hand-overs.
bool WaitUntilQueued(const QueueDispatcher& ui, std::size_t tasks) {
  // Gives up after five seconds and returns false, so callers can ASSERT on it instead of hanging
  // when the watcher never posts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ui.Queued() < tasks) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Needs an exact match, checked each millisecond for up to five seconds; passing threads_at_start_
// shows the watcher thread has ended.
bool WaitForThreads(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST_F(SerialPortTest, DeviceThatVanishesEndsTheWatcherQuietlyAndCanBeClosedAndReopened) {
  ReadOnRxChar();
  OpenCom7();
  peer_->Send("before");
  ASSERT_TRUE(RunUntilReceived(6));

  peer_->Vanish();
  // The watcher notices and ends on its own.
  EXPECT_TRUE(WaitForThreads(threads_at_start_));
  const auto cpu_before = ProcessCpuTime();
  RunFor(std::chrono::milliseconds(500));
  // Half a second of UI running that costs under 250 ms of CPU shows nothing is spinning on the
  // dead descriptor.
  EXPECT_LT(ProcessCpuTime() - cpu_before, std::chrono::milliseconds(250));
  EXPECT_EQ(ui_.Queued(), 0u);
  EXPECT_EQ(counts_.size(), 1u);  // no events for a device that is gone

  EXPECT_TRUE(port_.Connected());  // until the user closes it
  const char byte = 'x';
  try {
    port_.Write(&byte, 1);
    ADD_FAILURE() << "a write to a vanished device went through";
  } catch (const SerialError& error) {
    EXPECT_EQ(std::string(error.what()), "WriteFile function failed (win error code: 31)");
  }
  EXPECT_NO_THROW(port_.Close());
  EXPECT_FALSE(port_.Connected());

  // The device comes back (as a new pty) and opens as before.
  peer_ = std::make_unique<PtyPeer>();
  received_.clear();
  OpenCom7();
  peer_->Send("after");
  EXPECT_TRUE(RunUntilReceived(5));
  EXPECT_EQ(received_, "after");
}

TEST_F(SerialPortTest, CloseWhileThePeerFloodsTheLineNeverHangs) {
  int calls_after_close = 0;
  bool open = false;
  port_.SetOnRxChar([&](int count) {
    calls_after_close += open ? 0 : 1;
    received_ += port_.ReadStr(count);
  });
  port_.SetPort("COM7");

  std::atomic<bool> flooding{true};
  // Keeps the line full with 512-byte chunks; when a write fails it waits up to 10 ms in poll for
  // room before trying again.
  std::thread flood([&] {
    const std::string chunk(512, '*');
    while (flooding) {
      if (write(peer_->MasterFd(), chunk.data(), chunk.size()) < 0) {
        pollfd out{peer_->MasterFd(), POLLOUT, 0};
        poll(&out, 1, 10);
      }
    }
  });

  std::vector<std::chrono::microseconds> close_times;
  // Each of the 200 rounds opens, waits up to two seconds for data and closes; even rounds first
  // wait for a queued hand-over, so Close also meets a pending task.
  for (int round = 0; round < 200; ++round) {
    port_.Open();
    open = true;
    const std::size_t before = received_.size();
    ui_.RunUntil([&] { return received_.size() > before; }, std::chrono::seconds(2));
    if (round % 2 == 0) {
      WaitUntilQueued(ui_, 1);  // sometimes close with a hand-over already posted
    }
    const auto start = std::chrono::steady_clock::now();
    port_.Close();
    close_times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start));
    open = false;
    // Tasks drained here run while `open` is false, so any handler call among them counts as one
    // after the close.
    ui_.RunPending();  // whatever the watcher posted before the close
  }
  flooding = false;
  flood.join();

  EXPECT_EQ(calls_after_close, 0);
  EXPECT_GT(received_.size(), 0u);
  EXPECT_EQ(ThreadCount(), threads_at_start_);
  std::sort(close_times.begin(), close_times.end());
  // The median is the element at size / 2 of the sorted times: index 100 for 200 rounds.
  std::printf("close during flood: %zu rounds, median %lld us, longest %lld us\n",
              close_times.size(),
              static_cast<long long>(close_times[close_times.size() / 2].count()),
              static_cast<long long>(close_times.back().count()));
}

TEST_F(SerialPortTest, HandOverPostedBeforeCloseRunsInsideCloseOrNotAtAll) {
  bool closing = false;
  int calls_inside_close = 0;
  int calls_outside_close = 0;
  port_.SetOnRxChar([&](int count) {
    ++(closing ? calls_inside_close : calls_outside_close);
    port_.ReadStr(count);
  });
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    OpenCom7();
    peer_->Send("*1:00=050324,140710#\r");
    ASSERT_TRUE(WaitUntilQueued(ui_, 1));
    // The flag splits handler calls made from inside Close from any made later by the UI loop.
    closing = true;
    port_.Close();
    closing = false;
    // The one queued task is still found after Close, yet the handler never runs from it: the
    // hand-over either ran inside Close or not at all.
    EXPECT_EQ(ui_.RunPending(), 1);
    EXPECT_EQ(calls_outside_close, 0);
    // One message per round allows at most one call inside each Close.
    EXPECT_LE(calls_inside_close, round + 1);
    peer_ = std::make_unique<PtyPeer>();
  }
  EXPECT_EQ(ThreadCount(), threads_at_start_);
}

TEST_F(SerialPortTest, HandlerMayCloseThePortItself) {
  port_.SetOnRxChar([&](int count) {
    received_ += port_.ReadStr(count);
    port_.Close();
  });
  OpenCom7();
  peer_->Send("bye");
  // The handler closes the port from inside its own call; the loop ends once that close has taken
  // effect.
  EXPECT_TRUE(ui_.RunUntil([&] { return !port_.Connected(); }));
  EXPECT_EQ(received_, "bye");
  EXPECT_TRUE(WaitForThreads(threads_at_start_));
  EXPECT_TRUE(ProbePort("COM7", Resolver()));
}

TEST_F(SerialPortTest, TaskArrivingAfterThePortIsDestroyedDoesNothing) {
  int calls = 0;
  // Held on the heap so the port can be destroyed while its hand-over still sits in ui_.
  auto port = std::make_unique<SerialPort>(ui_, Resolver());
  port->SetOnRxChar([&](int) { ++calls; });
  port->SetPort("COM7");
  port->Open();
  peer_->ReleaseSlave();
  peer_->Send("late");
  ASSERT_TRUE(WaitUntilQueued(ui_, 1));

  port.reset();  // closes the port, serving the event inside; the posted task stays queued
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ThreadCount(), threads_at_start_);
  EXPECT_TRUE(ProbePort("COM7", Resolver()));
  // The stale task still runs, but calls stays at 1, so it reached no handler of the destroyed
  // port.
  EXPECT_EQ(ui_.RunPending(), 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace varnel::testing
