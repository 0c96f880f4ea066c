// The port component of the window: a ComPort on a real serial device, with a watcher thread
// that hands each received-characters event to the UI thread and waits for the handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serial/com_port.h"
#include "serial/serial_device.h"
#include "serial/ui_dispatcher.h"

namespace varnel {

// Maps a port name ("COM5") to the device path to open. Tests replace the system table.
using PortResolver = std::function<std::string(const std::string& port_name)>;
PortResolver SystemPortResolver();

// Opens the device at a path with a baud rate (OpenSerialDevice). Tests replace the system's.
using DeviceOpener =
    std::function<std::unique_ptr<SerialDevice>(const std::string& device_path, int baud_rate)>;

class SerialPort final : public ComPort {
 public:
  explicit SerialPort(UiDispatcher& dispatcher, PortResolver resolver = SystemPortResolver(),
                      DeviceOpener opener = OpenSerialDevice);
  ~SerialPort() override;  // closes the port
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void SetPort(const std::string& name) override;
  std::string Port() const override;
  void SetBaudRate(int baud) override;
  int BaudRate() const override;
  void Open() override;
  void Close() override;
  bool Connected() const override;
  int Write(const void* data, int count) override;
  std::string ReadStr(int count) override;
  int InputCount() override;
  void SetOnRxChar(RxCharHandler handler) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when the device of `port_name` can be opened exclusively right now (it is closed again at
// once). False while another program holds it or when it does not exist.
bool ProbePort(const std::string& port_name, const PortResolver& resolver = SystemPortResolver());

}  // namespace varnel
