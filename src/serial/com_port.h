// What the window needs of a serial port: the operations of the port component on the form.
#pragma once

#include <functional>
#include <string>

namespace varnel {

class ComPort {
 public:
  // Called on the UI thread with the count of bytes waiting (always above 0).
  using RxCharHandler = std::function<void(int count)>;

  virtual ~ComPort() = default;

  // Stored only; used by the next Open.
  virtual void SetPort(const std::string& name) = 0;
  virtual std::string Port() const = 0;
  virtual void SetBaudRate(int baud) = 0;
  virtual int BaudRate() const = 0;

  // Opens the port named by Port() with the fixed line settings; does nothing when open.
  // All or nothing: on failure the device is released and a SerialError is thrown.
  virtual void Open() = 0;
  // Aborts transfers, stops the watcher (serving a hand-over already under way), releases the
  // device. Does nothing when closed. Throws SerialError ("PurgeComm function failed") when the
  // abort fails: when the device refused it, the port stays open; when the device has gone, the
  // port is released all the same (Connected() is false), so the error is raised only once.
  virtual void Close() = 0;
  virtual bool Connected() const = 0;

  // Hands `count` bytes to the port; returns how many went out before the write time-out
  // (100 ms per byte + 1000 ms). Throws SerialError ("WriteFile function failed").
  virtual int Write(const void* data, int count) = 0;
  // Up to `count` bytes of what has already arrived; returns at once. Throws SerialError
  // ("ReadFile function failed").
  virtual std::string ReadStr(int count) = 0;
  // Bytes waiting in the input queue. Throws SerialError ("ClearCommError function failed").
  virtual int InputCount() = 0;

  virtual void SetOnRxChar(RxCharHandler handler) = 0;
};

}  // namespace varnel
