// The Windows serial device on its own, below the port and its watcher thread.
#include "serial/serial_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "com_line_test.h"
#include "serial/serial_error.h"

namespace varnel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// WaitForInput on a thread of its own, as the port's watcher runs it.
class PendingWait {
 public:
  // Starts WaitForInput on its own thread. If the result was never taken, the destructor
  // interrupts the device, and the std::async future then blocks in its own destructor until that
  // thread returns, so no wait outlives the object.
  explicit PendingWait(SerialDevice& device)
      : device_(device),
        result_(std::async(std::launch::async, [&device] { return device.WaitForInput(); })) {}
  ~PendingWait() {
    if (result_.valid()) {
      device_.Interrupt();
    }
  }
  PendingWait(const PendingWait&) = delete;
  PendingWait& operator=(const PendingWait&) = delete;

  // Waits up to the limit without taking the result, so the call can be repeated.
  bool ReturnsWithin(milliseconds limit) {
    return result_.wait_for(limit) == std::future_status::ready;
  }
  // The result; a wait still blocked after a generous time is interrupted, so a hang shows as
  // kInterrupted instead of stopping the test program.
  WaitResult Result(milliseconds limit = seconds(10)) {
    // get can be called only once and leaves the future invalid. After Result, the destructor
    // therefore does not interrupt again.
    if (!ReturnsWithin(limit)) {
      device_.Interrupt();
    }
    return result_.get();
  }

 private:
  SerialDevice& device_;
  std::future<WaitResult> result_;
};

// Alternates a wait and a read until count bytes have arrived. Each read asks for exactly
// InputCount bytes and trims the buffer to what Read returned. A wait that ends any other way than
// kInput stops the loop and returns the shorter string.
std::string ReadAll(SerialDevice& device, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    PendingWait wait(device);
    if (wait.Result() != WaitResult::kInput) {
      break;
    }
    std::string buffer(static_cast<std::size_t>(device.InputCount()), '\0');
    buffer.resize(
        static_cast<std::size_t>(device.Read(buffer.data(), static_cast<int>(buffer.size()))));
    got += buffer;
  }
  return got;
}

using SerialDeviceTest = ComLineTest;

// The device lives only for one round, so the second open finds the line free.
TEST_F(SerialDeviceTest, AppliesTheFixedLineSettingsWithTheGivenSpeed) {
  for (const int baud : {9600, 19200}) {
    auto device = OpenSerialDevice(DefaultDevicePath(kComName), baud);
    EXPECT_EQ(
        Bridge().LineSettings(kCom),
        "speed=" + std::to_string(baud) + " csize=8 parenb=0 cstopb=0 crtscts=0 ixon=0 ixoff=0");
  }
}

TEST_F(SerialDeviceTest, EveryByteValueGoesBothWaysUnchanged) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  const std::string bytes = EveryByte();

  EXPECT_EQ(device->Write(bytes.data(), static_cast<int>(bytes.size())), 256);
  EXPECT_EQ(Bridge().Receive(kCom, bytes.size()), bytes);

  Bridge().Send(kCom, bytes);
  EXPECT_EQ(ReadAll(*device, bytes.size()), bytes);
}

TEST_F(SerialDeviceTest, ReadReturnsAtOnceWithWhatHasArrived) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  char buffer[8];
  // The read runs on a thread of its own, so a Read that blocks shows up as a failure after five
  // seconds instead of a hang.
  const auto read_now = [&] {
    auto read = std::async(std::launch::async, [&] { return device->Read(buffer, sizeof buffer); });
    if (read.wait_for(seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the read waited for bytes to come";
      Bridge().Send(kCom, "!");  // frees it, so the test fails instead of hanging
    }
    return read.get();
  };
  EXPECT_EQ(read_now(), 0);

  Bridge().Send(kCom, "ab");
  // Waiting for kInput first makes sure both bytes have arrived before the read that must return
  // them.
  EXPECT_EQ(PendingWait(*device).Result(), WaitResult::kInput);
  EXPECT_EQ(read_now(), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(read_now(), 0);
}

// With the far end stalled, 16-byte writes succeed until the line's buffers fill. The first short
// write must report how many bytes went out, from 0 up. total sums every accepted byte, so once
// the stall ends the far end must receive exactly that many, and a new write goes through.
TEST_F(SerialDeviceTest, WriteThatRunsOutOfTimeReportsWhatWentOut) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  Bridge().Stall(kCom, true);
  // Fills the line until a write runs out of time (16 bytes: at most 2.6 s).
  const std::string chunk(16, 'w');
  const int asked = static_cast<int>(chunk.size());
  int written = asked;
  std::size_t total = 0;
  for (int i = 0; i < 100000 && written == asked; ++i) {
    written = device->Write(chunk.data(), asked);
    total += static_cast<std::size_t>(written);
  }
  EXPECT_LT(written, asked);
  EXPECT_GE(written, 0);

  Bridge().Stall(kCom, false);
  EXPECT_EQ(Bridge().Receive(kCom, total).size(), total);
  EXPECT_EQ(device->Write("x", 1), 1);
}

TEST_F(SerialDeviceTest, ReportsWaitingBytesOnceUntilMoreArrive) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  Bridge().Send(kCom, "abc");
  EXPECT_EQ(PendingWait(*device).Result(), WaitResult::kInput);
  EXPECT_EQ(device->InputCount(), 3);

  // Nothing was read and nothing new came: the watcher must sleep, not report "abc" again.
  {
    PendingWait wait(*device);
    EXPECT_FALSE(wait.ReturnsWithin(milliseconds(300)));
    Bridge().Send(kCom, "d");
    EXPECT_EQ(wait.Result(), WaitResult::kInput);
  }
  EXPECT_EQ(device->InputCount(), 4);

  // A partial read leaves old bytes only: still nothing new to report.
  char two[2];
  // Reading two of "abcd" leaves "cd" waiting. Only the "e" that follows counts as new, and the
  // last read must then return "cde".
  EXPECT_EQ(device->Read(two, 2), 2);
  {
    PendingWait wait(*device);
    EXPECT_FALSE(wait.ReturnsWithin(milliseconds(300)));
    Bridge().Send(kCom, "e");
    EXPECT_EQ(wait.Result(), WaitResult::kInput);
  }
  char rest[8];
  EXPECT_EQ(std::string(rest, static_cast<std::size_t>(device->Read(rest, sizeof rest))), "cde");
  EXPECT_EQ(device->InputCount(), 0);
}

// An Interrupt stays in effect. The next wait returns kInterrupted even with a byte waiting, and
// does so within the one-second limit given here.
TEST_F(SerialDeviceTest, InterruptEndsAWaitNowOrAtTheNextCall) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  {
    PendingWait wait(*device);
    EXPECT_FALSE(wait.ReturnsWithin(milliseconds(100)));
    device->Interrupt();
    EXPECT_EQ(wait.Result(), WaitResult::kInterrupted);
  }
  Bridge().Send(kCom, "x");  // input waiting does not outrank a stop
  EXPECT_EQ(PendingWait(*device).Result(seconds(1)), WaitResult::kInterrupted);
  device->StopListening();
}

// Once the device vanishes, the pending wait ends with kGone. Every transfer then throws a
// SerialError whose text is the step name followed by a nonzero system code.
TEST_F(SerialDeviceTest, AVanishedDeviceEndsTheWaitAndFailsEveryTransfer) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  {
    PendingWait wait(*device);
    Bridge().Vanish(kCom);
    EXPECT_EQ(wait.Result(), WaitResult::kGone);
  }
  const auto expect_failure = [](const char* step, const auto& call) {
    try {
      call();
      ADD_FAILURE() << step << " did not fail";
    } catch (const SerialError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string(step) + " (win error code: " + std::to_string(error.Code()) + ")");
      EXPECT_NE(error.Code(), 0UL);
    }
  };
  char byte = 'x';
  expect_failure(kInputCountFailed, [&] { device->InputCount(); });
  expect_failure(kReadFailed, [&] { device->Read(&byte, 1); });
  expect_failure(kWriteFailed, [&] { device->Write(&byte, 1); });
  EXPECT_EQ(PendingWait(*device).Result(), WaitResult::kGone);  // again at once, never a spin
  device->StopListening();
}

// An expected_code of 0 means only a nonzero code is checked. In the plain-file case the open
// succeeds and SetupComm fails, so Holders then checks that the handle from that open was closed.
TEST_F(SerialDeviceTest, RefusedOpensNameTheStepAndTheSystemsCode) {
  struct Case {
    std::string port;
    bool plain_file;  // the COM name leads to a file that is no serial line
    std::string expected_step;
    unsigned long expected_code;  // 0: whatever the system says
  };
  const Case cases[] = {
      {kAbsentComName, false, kOpenFailed, 2},  // ERROR_FILE_NOT_FOUND
      {"", false, kOpenFailed, 0},
      {kComName, true, kSetupCommFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port \"" + c.port + "\"");
    if (c.plain_file) {
      Bridge().LinkToPlainFile(kCom);
    }
    try {
      OpenSerialDevice(DefaultDevicePath(c.port), 9600);
      ADD_FAILURE() << "opened";
    } catch (const SerialError& error) {
      EXPECT_EQ(std::string(error.what()),
                c.expected_step + " (win error code: " + std::to_string(error.Code()) + ")");
      EXPECT_NE(error.Code(), 0UL);
      if (c.expected_code != 0) {
        EXPECT_EQ(error.Code(), c.expected_code);
      }
    }
    if (c.plain_file) {
      EXPECT_EQ(Bridge().Holders(kCom), 0) << "what the failing step had opened is still held";
    }
  }
}

// Holders counts descriptors held by processes other than com_bridge.py. Dropping the unique_ptr
// must bring that count to zero at once.
TEST_F(SerialDeviceTest, ClosingReleasesTheDevice) {
  auto device = OpenSerialDevice(DefaultDevicePath(kComName), 9600);
  EXPECT_GT(Bridge().Holders(kCom), 0);
  device.reset();
  EXPECT_EQ(Bridge().Holders(kCom), 0);
}

}  // namespace
}  // namespace varnel::testing
