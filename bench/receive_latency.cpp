// From the display's carriage return to the Target Clock text being set, in-process: a pty peer
// writes a clock report, the port's watcher hands the event to the test's UI loop, the window
// logic gathers and decodes it. Prints median, p99 and max over many reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/memory_controls.h"
#include "../tests/support/pty_peer.h"
#include "../tests/support/queue_dispatcher.h"
#include "form/main_form.h"
#include "serial/serial_port.h"

int main() {
  using namespace std::chrono;
  using namespace varnel::testing;
  PtyPeer display;
  QueueDispatcher ui;
  MemoryComboBox combo;
  MemoryButton open_button, close_button, update_button;
  MemoryEdit system_clock;
  MemoryEdit target_clock("TargetClock");
  MemoryTimer timer;
  steady_clock::time_point shown_at;
  target_clock.journal = [&](const std::string&) { shown_at = steady_clock::now(); };
  const varnel::PortResolver resolver = [&](const std::string& name) {
    return name == "COM5" ? display.Path() : std::string();
  };
  varnel::SerialPort port(ui, resolver);
  varnel::TMainForm form(
      {combo, open_button, close_button, system_clock, target_clock, update_button, timer, port,
       [&](const std::string& name) { return varnel::ProbePort(name, resolver); }});
  form.ComboPortDropDown();
  combo.Pick("COM5");
  form.OpenPortClick();
  display.ReleaseSlave();

  constexpr int kReports = 500;
  std::vector<double> micros;
  for (int i = 0; i < kReports; ++i) {
    const std::string second = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    const std::string text = "31/12/2099,23:59:" + second;
    display.Send("*2:00=311299,2359" + second + "#");
    ui.RunUntil([&] { return varnel::PacketBuffer.size() == 20; }, std::chrono::seconds(2));
    const auto sent_at = steady_clock::now();
    display.Send("\r\n");
    if (!ui.RunUntil([&] { return target_clock.Text() == text; }, seconds(2))) {
      std::fprintf(stderr, "receive_latency: report %d not shown\n", i);
      return 1;
    }
    micros.push_back(duration<double, std::micro>(shown_at - sent_at).count());
    target_clock.SetText("");
  }
  form.ClosePortClick();
  std::sort(micros.begin(), micros.end());
  std::printf(
      "receive: carriage return to Target Clock set, %d reports: median %.1f us, "
      "p99 %.1f us, max %.1f us\n",
      kReports, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
  return 0;
}
