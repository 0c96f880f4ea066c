// Presses Update again and again on the window logic with the real serial port, as the program
// does, while a simulated display (tools/simdisplay, --log) records when each set-clock packet
// arrives. bench/e2e_timing runs it for each build and turns the log into the table.
//
//   update_timing PORT COUNT [DEVICE]
// PORT is the COM name to open; DEVICE, when given, is the device it maps to (a pty path on
// Linux); otherwise the system's mapping is used (under Wine: the prefix's dosdevices link).
// Prints the CPU share of the second-boundary waits and the CPU used while idle with the port
// open, then one line per update.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/support/memory_controls.h"
#include "../tests/support/queue_dispatcher.h"
#include "clock/clock_source.h"
#include "cpu_time.h"
#include "form/main_form.h"
#include "serial/serial_port.h"

namespace {

using namespace std::chrono;
using varnel::testing::MemoryButton;
using varnel::testing::MemoryComboBox;
using varnel::testing::MemoryEdit;
using varnel::testing::MemoryTimer;

// Passes everything to the real port and notes when the first byte of each packet has been
// handed to the driver: the program's own share of the delay after the change of second.
class TimedPort final : public varnel::ComPort {
 public:
  explicit TimedPort(varnel::ComPort& port) : port_(port) {}
  std::vector<double> first_write_us;  // microseconds into the second
  bool packet_started = false;

  void SetPort(const std::string& name) override { port_.SetPort(name); }
  std::string Port() const override { return port_.Port(); }
  void SetBaudRate(int baud) override { port_.SetBaudRate(baud); }
  int BaudRate() const override { return port_.BaudRate(); }
  void Open() override { port_.Open(); }
  void Close() override { port_.Close(); }
  bool Connected() const override { return port_.Connected(); }
  int Write(const void* data, int count) override {
    const int written = port_.Write(data, count);
    if (!packet_started) {
      packet_started = true;
      first_write_us.push_back(varnel::SystemClockSource().Now().nanosecond / 1000.0);
    }
    return written;
  }
  std::string ReadStr(int count) override { return port_.ReadStr(count); }
  int InputCount() override { return port_.InputCount(); }
  void SetOnRxChar(RxCharHandler handler) override { port_.SetOnRxChar(std::move(handler)); }

 private:
  varnel::ComPort& port_;
};

double Share(nanoseconds cpu, nanoseconds wall) {
  return 100.0 * static_cast<double>(cpu.count()) / static_cast<double>(wall.count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: update_timing PORT COUNT [DEVICE]\n");
    return 2;
  }
  const std::string port_name = argv[1];
  const int count = std::atoi(argv[2]);
  varnel::PortResolver resolver = varnel::SystemPortResolver();
  if (argc > 3) {
    const std::string device = argv[3];
    resolver = [port_name, device](const std::string& name) {
      return name == port_name ? device : std::string();
    };
  }

  varnel::testing::QueueDispatcher ui;
  MemoryComboBox combo;
  MemoryButton open_button;
  MemoryButton close_button;
  MemoryEdit system_clock;
  MemoryEdit target_clock;
  MemoryButton update_button;
  MemoryTimer timer;
  varnel::SerialPort serial_port(ui, resolver);
  TimedPort port(serial_port);
  varnel::TMainForm form(
      {combo, open_button, close_button, system_clock, target_clock, update_button, timer, port,
       [&](const std::string& name) { return varnel::ProbePort(name, resolver); }});

  try {
    form.ComboPortDropDown();
    if (!combo.Pick(port_name)) {
      std::fprintf(stderr, "update_timing: %s is not listed\n", port_name.c_str());
      return 1;
    }
    form.OpenPortClick();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update_timing: %s\n", e.what());
    return 1;
  }

  // Idle with the port open: only the display's reports arrive.
  const auto idle_cpu_before = varnel::bench::ThreadCpuTime();
  const auto idle_process_cpu_before = varnel::bench::ProcessCpuTime();
  const auto idle_wall_before = steady_clock::now();
  ui.RunUntil([] { return false; }, milliseconds(3000));
  const nanoseconds idle_wall = steady_clock::now() - idle_wall_before;
  const nanoseconds idle_cpu = varnel::bench::ThreadCpuTime() - idle_cpu_before;
  // The whole process, the port's watcher thread included.
  const nanoseconds idle_process_cpu = varnel::bench::ProcessCpuTime() - idle_process_cpu_before;

  std::mt19937 random(4711);
  std::uniform_int_distribution<int> pause_ms(0, 900);
  nanoseconds wait_cpu{};
  nanoseconds wait_wall{};
  for (int i = 0; i < count; ++i) {
    // Let the display's reports through, then press Update at a random point of the second.
    ui.RunUntil([] { return false; }, milliseconds(pause_ms(random)));
    const auto cpu_before = varnel::bench::ThreadCpuTime();
    const auto wall_before = steady_clock::now();
    port.packet_started = false;
    form.UpdateClockClick();
    wait_wall += steady_clock::now() - wall_before;
    wait_cpu += varnel::bench::ThreadCpuTime() - cpu_before;
  }
  ui.RunUntil([] { return false; }, milliseconds(1200));
  form.ClosePortClick();

  std::printf("ui-thread-cpu-idle-percent %.2f\n", Share(idle_cpu, idle_wall));
  std::printf("process-cpu-idle-percent %.2f\n", Share(idle_process_cpu, idle_wall));
  std::printf("ui-thread-cpu-update-percent %.1f\n", Share(wait_cpu, wait_wall));
  std::sort(port.first_write_us.begin(), port.first_write_us.end());
  if (!port.first_write_us.empty()) {
    const std::size_t n = port.first_write_us.size();
    std::printf("first-byte-written-us median %.1f max %.1f\n", port.first_write_us[n / 2],
                port.first_write_us[n - 1]);
  }
  return 0;
}
