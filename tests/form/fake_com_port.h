// A port for what no pseudo-terminal can show: each open step failing with its own message, a
// refused abort on close, a write failing in the middle of a packet, and the order and clock
// time of every byte written. It keeps the contract of the real port: all-or-nothing open,
// nothing done by Open when open or by Close when closed.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/clock_source.h"
#include "serial/com_port.h"
#include "serial/serial_error.h"

namespace varnel::testing {

class FakeComPort final : public ComPort {
 public:
  struct WrittenByte {
    char byte;
    int count;         // the count asked of that write
    LocalDateTime at;  // the clock when the write was made
  };

  // Whether a device of that name exists; Open of any other name fails as the system's would.
  std::function<bool(const std::string& name)> device_exists = [](const std::string&) {
    return true;
  };
  // What the next Open, Close or write throws instead of doing its work.
  std::optional<SerialError> open_error;
  std::optional<SerialError> close_error;
  int failing_write = -1;  // index of the write (from 0, since the last Reset) that fails
  std::optional<SerialError> write_error;
  std::optional<SerialError> read_error;
  // Writes that run out of time: they return 0 and the byte is lost.
  std::vector<int> timed_out_writes;
  // Runs inside Close before the device is released: a hand-over the watcher had begun.
  std::function<void()> during_close;
  // Stamps each written byte (the fake clock of the test).
  std::function<LocalDateTime()> clock = [] { return LocalDateTime{}; };

  std::vector<std::string> opens;  // "name@baud" per Open that did its work
  std::vector<WrittenByte> written;
  int write_calls = 0;

  // The device sends `bytes`: they join the input queue and the event is raised with the count
  // waiting, as the port does on the UI thread.
  void DeviceSends(const std::string& bytes) {
    input_ += bytes;
    if (handler_ && !input_.empty()) {
      handler_(static_cast<int>(input_.size()));
    }
  }
  std::string WrittenText() const {
    std::string text;
    for (const WrittenByte& w : written) {
      text.push_back(w.byte);
    }
    return text;
  }
  void ResetWrites() {
    written.clear();
    write_calls = 0;
    failing_write = -1;
  }

  void SetPort(const std::string& name) override { port_ = name; }
  std::string Port() const override { return port_; }
  void SetBaudRate(int baud) override { baud_ = baud; }
  int BaudRate() const override { return baud_; }

  void Open() override {
    if (connected_) {
      return;
    }
    if (!device_exists(port_)) {
      throw SerialError(kOpenFailed, 2);
    }
    if (open_error) {
      const SerialError error = *open_error;
      open_error.reset();
      throw error;
    }
    opens.push_back(port_ + "@" + std::to_string(baud_));
    connected_ = true;
  }

  void Close() override {
    if (!connected_) {
      return;
    }
    if (close_error) {
      const SerialError error = *close_error;
      close_error.reset();
      throw error;
    }
    if (during_close) {
      during_close();
    }
    input_.clear();
    connected_ = false;
  }

  bool Connected() const override { return connected_; }

  int Write(const void* data, int count) override {
    const int index = write_calls++;
    if (!connected_) {
      throw SerialError(kWriteFailed, 6);
    }
    if (index == failing_write && write_error) {
      throw *write_error;
    }
    if (std::find(timed_out_writes.begin(), timed_out_writes.end(), index) !=
        timed_out_writes.end()) {
      return 0;
    }
    const char* bytes = static_cast<const char*>(data);
    for (int i = 0; i < count; ++i) {
      written.push_back(WrittenByte{bytes[i], count, clock()});
    }
    return count;
  }

  std::string ReadStr(int count) override {
    if (read_error) {
      throw *read_error;
    }
    const std::size_t n = std::min(input_.size(), static_cast<std::size_t>(std::max(count, 0)));
    std::string taken = input_.substr(0, n);
    input_.erase(0, n);
    return taken;
  }

  int InputCount() override { return static_cast<int>(input_.size()); }

  void SetOnRxChar(RxCharHandler handler) override { handler_ = std::move(handler); }

 private:
  std::string port_ = "COM1";
  int baud_ = 9600;
  bool connected_ = false;
  std::string input_;
  RxCharHandler handler_;
};

}  // namespace varnel::testing
