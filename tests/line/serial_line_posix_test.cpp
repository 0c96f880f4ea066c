// The serial clock line on a pseudo-terminal whose master plays the display.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "line/serial_line.h"
#include "serial/serial_error.h"
#include "support/pty_peer.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using testing::PtyPeer;

// Every test gets a pseudo-terminal peer that plays the display, and a line opened on that peer's
// slave path.
class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The line is opened while the peer still holds the slave side. The peer lets go of it only
    // after the open.
    line_ = OpenSerialLine(display_.Path());
    display_.ReleaseSlave();
  }

  // Reads up to 64 bytes at a time until `want` bytes have come. Any status other than kData
  // (time-out, interrupt, gone) stops the loop and returns what came so far, so a failure shows up
  // as a short string in the caller's comparison. Each read gets the full `timeout`, so the total
  // wait can be longer than `timeout`.
  std::string ReadAll(int want, milliseconds timeout) {
    std::string got;
    char buffer[64];
    while (static_cast<int>(got.size()) < want) {
      const ReadResult result = line_->Read(buffer, sizeof buffer, timeout);
      if (result.status != ReadStatus::kData) {
        break;
      }
      got.append(buffer, static_cast<std::size_t>(result.bytes));
    }
    return got;
  }

  PtyPeer display_;
  std::unique_ptr<ClockLine> line_;
};

TEST_F(SerialLineTest, CarriesBytesBothWaysUnchanged) {
  // The explicit length of 22 keeps the embedded NUL and the bytes after it, which the C-string
  // constructor would cut off at the NUL.
  const std::string packet("*12/15/26,16:30:00\r\x00\xff\n", 22);
  EXPECT_EQ(line_->Write(packet.data(), static_cast<int>(packet.size()), milliseconds(1000)),
            static_cast<int>(packet.size()));
  // Write must report every byte as written, and the display side must then receive exactly those
  // bytes.
  EXPECT_EQ(display_.Receive(packet.size()), packet);

  display_.Send(packet);
  EXPECT_EQ(ReadAll(static_cast<int>(packet.size()), milliseconds(3000)), packet);
}

TEST_F(SerialLineTest, AReadEndsByItsTimeOutOrAnInterrupt) {
  char byte = 0;
  // Nothing has been sent to the line, so a 20 ms read can only end by timing out.
  EXPECT_EQ(line_->Read(&byte, 1, milliseconds(20)).status, ReadStatus::kTimedOut);

  // An interrupt ends the read waiting now, or the next one; once only.
  std::thread interrupter([this] {
    std::this_thread::sleep_for(milliseconds(50));
    line_->Interrupt();
  });
  // The one-minute time-out means only the interrupt, about 50 ms in, can end this read.
  EXPECT_EQ(line_->Read(&byte, 1, milliseconds(60'000)).status, ReadStatus::kInterrupted);
  interrupter.join();
  // No read is waiting here. The interrupt is kept, so the next read returns kInterrupted at once.
  // The read after that times out normally, which shows the interrupt is used only once.
  line_->Interrupt();
  EXPECT_EQ(line_->Read(&byte, 1, milliseconds(60'000)).status, ReadStatus::kInterrupted);
  EXPECT_EQ(line_->Read(&byte, 1, milliseconds(20)).status, ReadStatus::kTimedOut);
}

TEST_F(SerialLineTest, AVanishedDeviceReadsAsGone) {
  display_.Vanish();
  char byte = 0;
  // With the peer gone, the read must report kGone long before its minute runs out.
  EXPECT_EQ(line_->Read(&byte, 1, milliseconds(60'000)).status, ReadStatus::kGone);
}

TEST(SerialLineOpen, FailsWithTheWindowsTextAndCode) {
  try {
    OpenSerialLine("/nonexistent/ttyUSB9");
    FAIL() << "opened a device that does not exist";
  } catch (const SerialError& error) {
    EXPECT_STREQ(error.what(), "Unable to open com port (win error code: 2)");
  }
}

TEST(SerialLineOpen, APortHeldByAnotherLineIsRefused) {
  PtyPeer display;
  const auto first = OpenSerialLine(display.Path());
  try {
    OpenSerialLine(display.Path());
    FAIL() << "opened a port held by another line";
  } catch (const SerialError& error) {
    // `first` stays alive and keeps the port, so the second open on the same path must fail with
    // this code.
    EXPECT_EQ(error.Code(), 32u);
  }
}

}  // namespace
}  // namespace varnel
