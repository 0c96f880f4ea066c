// The port as the window uses it (watcher thread, hand-over to the UI thread) on a real COM line.
#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "com_line_test.h"
#include "serial/serial_device.h"
#include "serial/serial_error.h"
#include "support/queue_dispatcher.h"
#include "thread_census.h"

namespace varnel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// CPU time this process has used so far, all threads together.
milliseconds ProcessCpuTime() {
  // The two 32-bit halves of each FILETIME are joined into one count and divided by 10000 to get
  // milliseconds. For example, 25,000,000 ticks becomes 2500 ms. Creation and exit times are
  // fetched but not used.
  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return milliseconds((ticks(kernel) + ticks(user)) / 10000);  // 100 ns ticks
}

// Whether this system keeps a second open of a held comm device out, as Windows does.
bool SystemMakesCommDevicesExclusive(const std::string& port_name) {
  // Opens the device path twice with share mode 0. The system counts as exclusive only if the
  // first open succeeds and the second fails. Every handle that did open is closed, so the check
  // leaves the port free.
  const std::string path = DefaultDevicePath(port_name);
  const auto open = [&] {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
  };
  const HANDLE first = open();
  const HANDLE second = open();
  const bool exclusive = first != INVALID_HANDLE_VALUE && second == INVALID_HANDLE_VALUE;
  for (const HANDLE h : {first, second}) {
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
  return exclusive;
}

// Members are built in declaration order, so threads_at_start_ is taken before port_ exists. Every
// thread the port starts therefore counts as added.
class SerialPortTest : public ComLineTest {
 protected:
  void OpenCom() {
    port_.SetPort(kComName);
    port_.SetBaudRate(9600);
    port_.Open();
  }

  // Collects received bytes the way the window does: reads the count it is given.
  void ReadOnRxChar() {
    // counts_ records each count handed to the handler; received_ collects what ReadStr returned
    // for it.
    port_.SetOnRxChar([this](int count) {
      counts_.push_back(count);
      received_ += port_.ReadStr(count);
    });
  }

  // Runs the UI queue until enough bytes arrive or ten seconds pass; the result tells which
  // happened.
  bool RunUntilReceived(std::size_t bytes) {
    return ui_.RunUntil([&] { return received_.size() >= bytes; }, seconds(10));
  }

  // A predicate that is never true makes RunUntil run the queue for the whole duration.
  void RunFor(milliseconds duration) {
    ui_.RunUntil([] { return false; }, duration);
  }

  const std::set<DWORD> threads_at_start_ = OwnThreads();
  QueueDispatcher ui_;
  SerialPort port_{ui_};
  std::string received_;
  std::vector<int> counts_;
};

// Holders above zero and an added thread show that open takes both the device and a watcher. After
// each close both must be back to zero, and a second open and close on the same object must behave
// the same.
TEST_F(SerialPortTest, OpensClosesAndReopensLeavingNothingBehind) {
  ReadOnRxChar();
  OpenCom();
  EXPECT_TRUE(port_.Connected());
  EXPECT_GT(Bridge().Holders(kCom), 0);
  EXPECT_FALSE(ThreadsAddedSince(threads_at_start_, milliseconds(0)).empty()) << "no watcher";
  EXPECT_NO_THROW(port_.Open());  // already open: nothing more
  port_.Close();
  EXPECT_FALSE(port_.Connected());
  EXPECT_EQ(Bridge().Holders(kCom), 0);
  EXPECT_EQ(ThreadsAddedSince(threads_at_start_).size(), 0u);
  EXPECT_NO_THROW(port_.Close());

  OpenCom();
  Bridge().Send(kCom, "again");
  EXPECT_TRUE(RunUntilReceived(5));
  EXPECT_EQ(received_, "again");
  port_.Close();
  EXPECT_EQ(Bridge().Holders(kCom), 0);
  EXPECT_EQ(ThreadsAddedSince(threads_at_start_).size(), 0u);
}

TEST_F(SerialPortTest, EveryByteValueGoesBothWays) {
  ReadOnRxChar();
  OpenCom();
  const std::string bytes = EveryByte();
  // The cuts split the 256 bytes into pieces of 1, 99, 100 and 56 bytes sent 30 ms apart. The
  // handler is called several times, and every count it gets must be positive.
  const std::size_t cuts[] = {0, 1, 100, 200, 256};  // arrives in pieces of any size
  for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
    Bridge().Send(kCom, bytes.substr(cuts[i], cuts[i + 1] - cuts[i]));
    RunFor(milliseconds(30));
  }
  ASSERT_TRUE(RunUntilReceived(bytes.size()));
  EXPECT_EQ(received_, bytes);
  EXPECT_TRUE(std::all_of(counts_.begin(), counts_.end(), [](int c) { return c > 0; }));

  // As the window sends a packet: one byte per write.
  for (const char byte : bytes) {
    EXPECT_EQ(port_.Write(&byte, 1), 1);
  }
  EXPECT_EQ(Bridge().Receive(kCom, bytes.size()), bytes);
}

// The handler never reads, so bytes stay waiting. After "abc" it must be called once with 3 and
// not again within 300 ms. After "d" it gets everything waiting, 4, not just the new byte.
TEST_F(SerialPortTest, HandlerThatReadsNothingHearsOfEachArrivalOnce) {
  port_.SetOnRxChar([this](int count) { counts_.push_back(count); });
  OpenCom();
  Bridge().Send(kCom, "abc");
  ASSERT_TRUE(ui_.RunUntil([&] { return !counts_.empty(); }));
  RunFor(milliseconds(300));
  EXPECT_EQ(counts_, std::vector<int>{3});

  Bridge().Send(kCom, "d");
  ASSERT_TRUE(ui_.RunUntil([&] { return counts_.size() >= 2; }));
  RunFor(milliseconds(300));
  EXPECT_EQ(counts_, (std::vector<int>{3, 4}));
}

TEST_F(SerialPortTest, MissingPortIsNotOpenedAndStartsNoThread) {
  port_.SetPort(kAbsentComName);
  try {
    port_.Open();
    ADD_FAILURE() << "opened";
  } catch (const SerialError& error) {
    EXPECT_STREQ(error.what(), "Unable to open com port (win error code: 2)");
  }
  EXPECT_FALSE(port_.Connected());
  // A failed open starts no watcher.
  EXPECT_EQ(ThreadsAddedSince(threads_at_start_).size(), 0u);
}

// Skipped where the system allows two opens, since there the second Open would succeed. The code
// is whatever the system reports, as long as it is nonzero.
TEST_F(SerialPortTest, HeldPortIsNeitherOpenedNorProbed) {
  if (!SystemMakesCommDevicesExclusive(kComName)) {
    GTEST_SKIP() << "this system lets a comm device be opened twice (Wine does)";
  }
  OpenCom();
  SerialPort other(ui_);
  other.SetPort(kComName);
  try {
    other.Open();
    ADD_FAILURE() << "opened twice";
  } catch (const SerialError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Unable to open com port (win error code: " + std::to_string(error.Code()) + ")");
    EXPECT_NE(error.Code(), 0UL);
  }
  EXPECT_FALSE(other.Connected());
  EXPECT_FALSE(ProbePort(kComName));
  port_.Close();
  EXPECT_TRUE(ProbePort(kComName));
}

// The timing part sweeps COM1 to COM16 twenty times with COM5 gone. It prints the median, which is
// element 10 of the 20 sorted rounds, and the slowest; no assertion checks the times.
TEST_F(SerialPortTest, ProbeFindsThePortsThatArePresent) {
  EXPECT_TRUE(ProbePort(kComName));
  EXPECT_FALSE(ProbePort(kAbsentComName));
  Bridge().Vanish(kCom);
  EXPECT_FALSE(ProbePort(kComName));
  Bridge().Restore(kCom);
  EXPECT_TRUE(ProbePort(kComName));
  EXPECT_EQ(Bridge().Holders(kCom), 0);  // a probe closes what it opened

  // What the port list's drop-down costs when no port is there (printed, not judged).
  Bridge().Vanish(kCom);
  std::vector<double> rounds_ms;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= 16; ++n) {
      EXPECT_FALSE(ProbePort("COM" + std::to_string(n)));
    }
    rounds_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(rounds_ms.begin(), rounds_ms.end());
  std::printf("probe of COM1..COM16, none present: median %.2f ms, longest %.2f ms (%zu rounds)\n",
              rounds_ms[rounds_ms.size() / 2], rounds_ms.back(), rounds_ms.size());
}

// After a vanish, the watcher must end without a close. The UI thread running for 500 ms may use
// under 250 ms of process CPU, and the handler has still been called only once. The port stays
// Connected and a Write throws. Close succeeds, and after Restore the same object opens and
// receives again.
TEST_F(SerialPortTest, DeviceThatVanishesEndsTheWatcherAndCanBeClosedAndReopened) {
  ReadOnRxChar();
  OpenCom();
  Bridge().Send(kCom, "before");
  ASSERT_TRUE(RunUntilReceived(6));

  Bridge().Vanish(kCom);
  EXPECT_EQ(ThreadsAddedSince(threads_at_start_).size(), 0u) << "the watcher goes on its own";
  const auto cpu_before = ProcessCpuTime();
  RunFor(milliseconds(500));
  EXPECT_LT(ProcessCpuTime() - cpu_before, milliseconds(250)) << "nothing spins";
  EXPECT_EQ(counts_.size(), 1u);

  EXPECT_TRUE(port_.Connected());  // until the user closes it
  const char byte = 'x';
  try {
    port_.Write(&byte, 1);
    ADD_FAILURE() << "a write to a vanished device went through";
  } catch (const SerialError& error) {
    EXPECT_EQ(std::string(error.what()),
              "WriteFile function failed (win error code: " + std::to_string(error.Code()) + ")");
  }
  EXPECT_NO_THROW(port_.Close());
  EXPECT_FALSE(port_.Connected());

  Bridge().Restore(kCom);
  received_.clear();
  OpenCom();
  Bridge().Send(kCom, "after");
  EXPECT_TRUE(RunUntilReceived(5));
  EXPECT_EQ(received_, "after");
}

// Runs 100 rounds with the far end sending without pause. On even rounds the close waits up to 2 s
// for a hand-over to be queued and not yet run. open is cleared only after Close returns, so any
// handler call from RunPending's leftovers counts in calls_while_closed, which must stay zero.
TEST_F(SerialPortTest, CloseWhileThePeerFloodsTheLineNeverHangs) {
  int calls_while_closed = 0;
  bool open = false;
  port_.SetOnRxChar([&](int count) {
    calls_while_closed += open ? 0 : 1;
    received_ += port_.ReadStr(count);
  });
  Bridge().Flood(kCom, true);

  std::vector<milliseconds> close_times;
  for (int round = 0; round < 100; ++round) {
    OpenCom();
    open = true;
    const std::size_t before = received_.size();
    ui_.RunUntil([&] { return received_.size() > before; }, seconds(5));
    if (round % 2 == 0) {
      // Sometimes close with a hand-over already posted and not yet run.
      const auto deadline = std::chrono::steady_clock::now() + seconds(2);
      while (ui_.Queued() == 0 && std::chrono::steady_clock::now() < deadline) {
        Sleep(1);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    port_.Close();
    close_times.push_back(
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
    open = false;
    ui_.RunPending();  // what the watcher posted before the close does nothing now
  }
  Bridge().Flood(kCom, false);

  EXPECT_EQ(calls_while_closed, 0);
  EXPECT_GT(received_.size(), 0u);
  EXPECT_EQ(Bridge().Holders(kCom), 0);
  EXPECT_EQ(ThreadsAddedSince(threads_at_start_).size(), 0u);
  // Sorted so the middle element is the median; the printed close times are reported, not judged.
  std::sort(close_times.begin(), close_times.end());
  std::printf("close during flood: %zu rounds, %zu bytes taken, median %lld ms, longest %lld ms\n",
              close_times.size(), received_.size(),
              static_cast<long long>(close_times[close_times.size() / 2].count()),
              static_cast<long long>(close_times.back().count()));
}

}  // namespace
}  // namespace varnel::testing
