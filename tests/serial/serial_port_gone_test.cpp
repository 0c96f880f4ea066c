// Closing a port whose device refuses the abort of transfers, or has gone: against a device of
// the test's making, since no machine here can pull out an adapter. The same on both systems.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "serial/serial_device.h"
#include "serial/serial_error.h"
#include "serial/serial_port.h"
#include "support/queue_dispatcher.h"

namespace varnel::testing {
namespace {

// What the test sees of the devices the port opened.
struct DeviceLog {
  int opened = 0;
  int released = 0;
  std::function<void()> abort;  // AbortTransfers runs this; it may throw
};

class FakeDevice final : public SerialDevice {
 public:
  explicit FakeDevice(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) { ++log_->opened; }
  ~FakeDevice() override { ++log_->released; }
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  WaitResult WaitForInput() override {
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait(lock, [this] { return interrupted_; });
    return WaitResult::kInterrupted;
  }
  void Interrupt() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      interrupted_ = true;
    }
    woken_.notify_all();
  }
  void StopListening() noexcept override {}
  int InputCount() override { return 0; }
  int Read(void* /*buffer*/, int /*count*/) override { return 0; }
  int Write(const void* /*data*/, int count) override { return count; }
  void AbortTransfers() override {
    if (log_->abort) {
      log_->abort();
    }
  }

 private:
  std::shared_ptr<DeviceLog> log_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool interrupted_ = false;
};

std::string CloseError(SerialPort& port) {
  try {
    port.Close();
  } catch (const SerialError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(SerialPortClose, ADeviceThatHasGoneIsReleasedAfterOneErrorOneThatRefusesStaysOpen) {
  const struct {
    const char* what;
    std::function<void()> abort;
    const char* error;
    bool released;
  } cases[] = {
      {"gone", [] { throw DeviceGoneError(kPurgeFailed, 1617); },
       "PurgeComm function failed (win error code: 1617)", true},
      {"refused", [] { throw SerialError(kPurgeFailed, 31); },
       "PurgeComm function failed (win error code: 31)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QueueDispatcher ui;
    const auto log = std::make_shared<DeviceLog>();
    SerialPort port(
        ui, [](const std::string& name) { return name == "COM5" ? "device" : ""; },
        [log](const std::string&, int) { return std::make_unique<FakeDevice>(log); });
    port.SetPort("COM5");
    port.Open();
    ASSERT_TRUE(port.Connected());

    log->abort = c.abort;
    EXPECT_EQ(CloseError(port), c.error);
    EXPECT_EQ(port.Connected(), !c.released);
    EXPECT_EQ(log->released, c.released ? 1 : 0);
    // Released: closing again does nothing. Refused: the port is still there to be closed.
    EXPECT_EQ(CloseError(port), c.released ? "(no error)" : c.error);

    // Once the abort goes through again, Close releases the port as usual; either way the port
    // opens again without a restart.
    log->abort = nullptr;
    EXPECT_EQ(CloseError(port), "(no error)");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log->released, 1);
    port.Open();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(log->opened, 2);
    EXPECT_EQ(ui.Queued(), 0u);
  }
}

}  // namespace
}  // namespace varnel::testing
