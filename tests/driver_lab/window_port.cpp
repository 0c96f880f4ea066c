// driver-lab-window-port DEVICE: the window's port (SerialPort, with its watcher thread and the
// hand-over to a UI thread) on a real device, for the driver lab's guest. Opens DEVICE as the
// window's Open does and reads what arrives, as the window's handler does; SIGUSR1 is the
// window's Close, SIGTERM ends the program. Tells what happens on standard output, a line each.

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>

#include "serial/serial_error.h"
#include "serial/serial_port.h"
#include "support/queue_dispatcher.h"

namespace {

volatile std::sig_atomic_t close_asked = 0;
volatile std::sig_atomic_t end_asked = 0;

void AskClose(int /*signal*/) { close_asked = 1; }
void AskEnd(int /*signal*/) { end_asked = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: driver-lab-window-port DEVICE\n";
    return 64;
  }
  static_cast<void>(std::signal(SIGUSR1, AskClose));
  static_cast<void>(std::signal(SIGTERM, AskEnd));

  varnel::testing::QueueDispatcher ui;
  // The device path as given: the lab names the guest's devices, not COM names.
  varnel::SerialPort port(ui, [](const std::string& name) { return name; });
  port.SetPort(argv[1]);
  long long received = 0;
  port.SetOnRxChar(
      [&](int count) { received += static_cast<long long>(port.ReadStr(count).size()); });
  try {
    port.Open();
  } catch (const varnel::SerialError& e) {
    std::cout << "open failed: " << e.what() << std::endl;
    return 6;
  }
  std::cout << "open" << std::endl;
  bool told_receiving = false;
  while (end_asked == 0) {
    // The signals land between two looks; a tenth of a second is quick enough for the lab.
    ui.RunUntil([] { return close_asked != 0 || end_asked != 0; }, std::chrono::milliseconds(100));
    if (received > 0 && !told_receiving) {
      told_receiving = true;
      std::cout << "receiving" << std::endl;
    }
    if (close_asked != 0) {
      close_asked = 0;
      try {
        port.Close();
        std::cout << "closed" << std::endl;
      } catch (const varnel::SerialError& e) {
        std::cout << "closed with error: " << e.what() << std::endl;
      }
      std::cout << "connected " << (port.Connected() ? "yes" : "no") << std::endl;
    }
  }
  std::cout << "received " << received << " bytes" << std::endl;
  return 0;
}
