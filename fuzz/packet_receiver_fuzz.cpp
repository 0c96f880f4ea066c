// The receiver fed arbitrary bytes in arbitrary pieces, checked against a plain reference: every
// carriage return analyses the text gathered since the last "*" (bytes of 32 and above, kept
// without bound), and the Target Clock must show exactly the packets that reference accepts, in
// order. PacketBuffer must stay within its bound whatever arrives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/support/memory_controls.h"
#include "clock/clock_packet.h"
#include "form/main_form.h"
#include "serial/com_port.h"

namespace {

using varnel::testing::MemoryButton;
using varnel::testing::MemoryComboBox;
using varnel::testing::MemoryEdit;
using varnel::testing::MemoryTimer;

// Hands out one piece per received-characters event, as a port would after a read.
class PiecePort final : public varnel::ComPort {
 public:
  std::string piece;
  void SetPort(const std::string&) override {}
  std::string Port() const override { return "COM1"; }
  void SetBaudRate(int) override {}
  int BaudRate() const override { return 9600; }
  void Open() override {}
  void Close() override {}
  bool Connected() const override { return true; }
  int Write(const void*, int count) override { return count; }
  std::string ReadStr(int count) override {
    return piece.substr(0, static_cast<std::size_t>(count));
  }
  int InputCount() override { return static_cast<int>(piece.size()); }
  void SetOnRxChar(RxCharHandler) override {}
};

constexpr std::size_t kBufferBound = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  MemoryComboBox combo;
  MemoryButton open_button, close_button, update_button;
  MemoryEdit system_clock;
  MemoryEdit target_clock("TargetClock");
  MemoryTimer timer;
  PiecePort port;
  std::vector<std::string> shown;
  target_clock.journal = [&](const std::string& entry) {
    const std::string prefix = "TargetClock text=";
    if (entry.rfind(prefix, 0) == 0) {
      shown.push_back(entry.substr(prefix.size()));
    }
  };
  varnel::TMainForm form({combo, open_button, close_button, system_clock, target_clock,
                          update_button, timer, port, [](const std::string&) { return false; }});
  varnel::PacketBuffer.clear();

  std::string reference;
  std::vector<std::string> expected;
  while (input.remaining_bytes() > 0) {
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    port.piece = input.ConsumeBytesAsString(length);
    if (port.piece.empty()) {
      break;
    }
    for (const char c : port.piece) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '*') {
        reference = "*";
      } else if (byte >= 32) {
        reference += c;
      } else if (byte == '\r') {
        if (auto decoded = varnel::DecodeClockPacket(reference)) {
          expected.push_back(*decoded);
        }
      }
    }
    form.ComPort1RxChar(static_cast<int>(port.piece.size()));
    if (varnel::PacketBuffer.size() > kBufferBound) {
      std::abort();
    }
  }
  if (shown != expected) {
    std::abort();
  }
  return 0;
}
