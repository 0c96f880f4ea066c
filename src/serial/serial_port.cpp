#include "serial/serial_port.h"

#include <thread>
#include <utility>

#include "serial/rx_hand_over.h"
#include "serial/serial_device.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

// Windows error codes that the port itself reports, so messages read alike on every system.
constexpr unsigned long kErrorFileNotFound = 2;
constexpr unsigned long kErrorInvalidHandle = 6;

}  // namespace

struct SerialPort::Impl {
  Impl(UiDispatcher& ui, PortResolver resolve, DeviceOpener open)
      : dispatcher(ui), resolver(std::move(resolve)), opener(std::move(open)) {}

  // The open device, or a SerialError with `step`'s text when the port is closed.
  SerialDevice& DeviceFor(const char* step) const {
    if (!device) {
      throw SerialError(step, kErrorInvalidHandle);
    }
    return *device;
  }

  // Watcher thread. Touches nothing of the port but what it is given: the port may be closed
  // and reopened (a new device, a new hand-over) while an old task is still queued.
  static void Watch(SerialDevice* line, UiDispatcher* ui, Impl* port,
                    const std::shared_ptr<RxHandOver>& hand_over) {
    while (line->WaitForInput() == WaitResult::kInput) {
      if (!hand_over->Offer()) {
        break;
      }
      try {
        ui->Post([port, hand_over] {
          if (hand_over->Take()) {
            port->DeliverRxChar();
            hand_over->Handled();
          }
        });
      } catch (...) {
        break;  // cannot reach the UI thread (out of memory): stop watching, Close still works
      }
      if (!hand_over->AwaitHandled()) {
        break;
      }
    }
    hand_over->AwaitServedByClose();
    line->StopListening();
    hand_over->Finish();
  }

  // UI thread: one received-characters event. What goes wrong here (counting the bytes, or the
  // handler itself, e.g. a failed read) ends this event only: it must not reach the error box,
  // and the next bytes raise a new event as usual.
  void DeliverRxChar() noexcept {
    try {
      const int count = device->InputCount();
      if (count <= 0) {
        return;
      }
      // A copy, so a handler that replaces the handler or closes the port runs to its end.
      const RxCharHandler handler = on_rx_char;
      if (handler) {
        handler(count);
      }
    } catch (...) {  // NOLINT(bugprone-empty-catch): dropped on purpose, see above
    }
  }

  // UI thread. Stops the watcher and releases the device; the abort of transfers is done (or
  // given up) by the caller.
  void Shutdown() noexcept {
    closing = true;
    hand_over->Stop();
    device->Interrupt();
    hand_over->ServeUntilFinished([this] { DeliverRxChar(); });
    watcher.join();
    hand_over.reset();
    device.reset();
    closing = false;
  }

  UiDispatcher& dispatcher;
  PortResolver resolver;
  DeviceOpener opener;
  std::string port = "COM1";
  int baud_rate = 9600;
  RxCharHandler on_rx_char;
  std::unique_ptr<SerialDevice> device;
  std::shared_ptr<RxHandOver> hand_over;
  std::thread watcher;
  bool closing = false;  // a handler run inside Close must not close again
};

PortResolver SystemPortResolver() {
  return [](const std::string& port_name) { return DefaultDevicePath(port_name); };
}

SerialPort::SerialPort(UiDispatcher& dispatcher, PortResolver resolver, DeviceOpener opener)
    : impl_(std::make_unique<Impl>(dispatcher, std::move(resolver), std::move(opener))) {}

SerialPort::~SerialPort() {
  if (!impl_->device || impl_->closing) {
    return;
  }
  try {
    impl_->device->AbortTransfers();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the port goes away all the same
  }
  impl_->Shutdown();
}

void SerialPort::SetPort(const std::string& name) { impl_->port = name; }

std::string SerialPort::Port() const { return impl_->port; }

void SerialPort::SetBaudRate(int baud) { impl_->baud_rate = baud; }

int SerialPort::BaudRate() const { return impl_->baud_rate; }

void SerialPort::Open() {
  if (impl_->device) {
    return;
  }
  const std::string path = impl_->resolver(impl_->port);
  if (path.empty()) {
    throw SerialError(kOpenFailed, kErrorFileNotFound);
  }
  std::unique_ptr<SerialDevice> device = impl_->opener(path, impl_->baud_rate);
  auto hand_over = std::make_shared<RxHandOver>();
  impl_->watcher =
      std::thread(&Impl::Watch, device.get(), &impl_->dispatcher, impl_.get(), hand_over);
  impl_->device = std::move(device);
  impl_->hand_over = std::move(hand_over);
}

void SerialPort::Close() {
  if (!impl_->device || impl_->closing) {
    return;
  }
  try {
    impl_->device->AbortTransfers();  // refused: nothing stopped, the port stays open
  } catch (const DeviceGoneError&) {
    // There is nothing left to abort, and a port kept open on a device that has gone could be
    // neither closed nor opened again until the program ends: it is released, and the failure
    // still reported, once.
    impl_->Shutdown();
    throw;
  }
  impl_->Shutdown();
}

bool SerialPort::Connected() const { return impl_->device != nullptr; }

int SerialPort::Write(const void* data, int count) {
  SerialDevice& device = impl_->DeviceFor(kWriteFailed);
  if (count <= 0) {
    return 0;
  }
  return device.Write(data, count);
}

std::string SerialPort::ReadStr(int count) {
  SerialDevice& device = impl_->DeviceFor(kReadFailed);
  if (count <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(count), '\0');
  text.resize(static_cast<std::size_t>(device.Read(text.data(), count)));
  return text;
}

int SerialPort::InputCount() { return impl_->DeviceFor(kInputCountFailed).InputCount(); }

void SerialPort::SetOnRxChar(RxCharHandler handler) { impl_->on_rx_char = std::move(handler); }

bool ProbePort(const std::string& port_name, const PortResolver& resolver) {
  const std::string path = resolver(port_name);
  return !path.empty() && ProbeSerialDevice(path);
}

}  // namespace varnel
