// Bytes both ways, the received-characters events, and the write time-out.
#include <numeric>

#include "serial/serial_error.h"
#include "serial_port_fixture.h"

namespace varnel::testing {
namespace {

std::string AllByteValues() {
  std::string bytes(256, '\0');
  std::iota(bytes.begin(), bytes.end(), '\0');
  return bytes;
}

TEST_F(SerialPortTest, EveryByteValueGoesOutUnchanged) {
  OpenCom7();
  const std::string bytes = AllByteValues() + "\r\n\x11\x13";  // CR/LF and XON/XOFF too
  EXPECT_EQ(port_.Write(bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
  EXPECT_EQ(peer_->Receive(bytes.size() + 1, std::chrono::milliseconds(500)), bytes);
}

TEST_F(SerialPortTest, BytesSplitAnywhereArriveAsEventsOnTheUiThreadWithTheirCounts) {
  const auto ui_thread = std::this_thread::get_id();
  bool off_ui_thread = false;
  port_.SetOnRxChar([&](int count) {
    off_ui_thread |= std::this_thread::get_id() != ui_thread;
    counts_.push_back(count);
    const std::string got = port_.ReadStr(count);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(count));  // nobody else takes them
    received_ += got;
  });
  OpenCom7();
  const std::string bytes = AllByteValues() + "\r\n\x11\x13" + AllByteValues();
  std::size_t sent = 0;
  for (std::size_t piece = 1; sent < bytes.size(); piece = piece % 7 + 1) {
    const std::size_t size = std::min(piece, bytes.size() - sent);
    peer_->Send(bytes.substr(sent, size));
    sent += size;
    if (piece % 3 == 0) {
      RunUntilReceived(sent);  // let some events see a piece on its own
    }
  }
  EXPECT_TRUE(RunUntilReceived(bytes.size()));
  EXPECT_EQ(received_, bytes);
  EXPECT_FALSE(off_ui_thread);
  for (const int count : counts_) {
    EXPECT_GT(count, 0);
  }
  EXPECT_GT(counts_.size(), 1u);
}

TEST_F(SerialPortTest, BytesWaitingBeforeTheOpenRaiseAnEvent) {
  ReadOnRxChar();
  peer_->Send("early");
  OpenCom7();
  EXPECT_TRUE(RunUntilReceived(5));
  EXPECT_EQ(received_, "early");
}

TEST_F(SerialPortTest, HandlerThatLeavesBytesUnreadHearsOfThemAgainOnlyWithNewBytes) {
  port_.SetOnRxChar([&](int count) { counts_.push_back(count); });  // reads nothing
  OpenCom7();
  peer_->Send("12345");
  ASSERT_TRUE(ui_.RunUntil([&] { return !counts_.empty(); }));

  const auto cpu_before = ProcessCpuTime();
  RunFor(std::chrono::milliseconds(500));
  const auto cpu_used = ProcessCpuTime() - cpu_before;
  EXPECT_EQ(counts_, std::vector<int>{5});
  // A watcher that kept waking on the same bytes would burn the whole half second.
  EXPECT_LT(cpu_used, std::chrono::milliseconds(250));

  peer_->Send("678");
  ASSERT_TRUE(ui_.RunUntil([&] { return counts_.size() == 2; }));
  EXPECT_EQ(counts_[1], 8);  // the count covers everything waiting

  // Reading them all returns the watcher to its plain wait.
  EXPECT_EQ(port_.ReadStr(100), "12345678");
  port_.SetOnRxChar([&](int count) { received_ += port_.ReadStr(count); });
  peer_->Send("9");
  EXPECT_TRUE(RunUntilReceived(1));
  EXPECT_EQ(received_, "9");
}

TEST_F(SerialPortTest, ErrorsInTheHandlerAreDroppedAndEventsGoOn) {
  int calls = 0;
  port_.SetOnRxChar([&](int count) {
    ++calls;
    if (calls == 1) {
      throw SerialError(kReadFailed, 31);
    }
    if (calls == 2) {
      throw std::runtime_error("anything else");
    }
    received_ += port_.ReadStr(count);
  });
  OpenCom7();
  for (const char* piece : {"a", "b", "c"}) {
    const int calls_before = calls;
    peer_->Send(piece);
    // A throwing task would surface here, out of the UI loop.
    ASSERT_NO_THROW(ASSERT_TRUE(ui_.RunUntil([&] { return calls > calls_before; })));
  }
  EXPECT_EQ(received_, "abc");  // the bytes the failed events left were read with the last one
}

TEST_F(SerialPortTest, WriteReportsZeroBytesWhenTheTimeOutRunsOut) {
  OpenCom7();
  // The peer reads nothing: fill everything the pty will buffer.
  const char byte = 'x';
  std::size_t accepted = 0;
  std::chrono::steady_clock::duration last_write{};
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    const int written = port_.Write(&byte, 1);
    last_write = std::chrono::steady_clock::now() - start;
    if (written == 0) {
      break;
    }
    ASSERT_EQ(written, 1);
    ASSERT_LT(++accepted, 10u * 1024 * 1024) << "the pty never filled up";
  }
  // One byte may wait 100 ms + 1000 ms for room before it gives up.
  EXPECT_GE(last_write, std::chrono::milliseconds(1000));
  std::printf("pty took %zu bytes; the refused byte gave up after %lld ms\n", accepted,
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(last_write).count()));

  // Once the peer reads again, writes go through.
  peer_->Receive(accepted, std::chrono::seconds(10));
  EXPECT_EQ(port_.Write(&byte, 1), 1);
}

}  // namespace
}  // namespace varnel::testing
