// An RFC 2217 server sending anything, in any split, reading our bytes or not: the line (Telnet
// layer, COM port negotiation and the answers we owe) must never crash, must either refuse the
// server with a NetworkLineError or hand out the display's bytes and no more than it was sent,
// and must never hold more than a bounded queue of answers for a server that does not read.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "line/network/rfc2217_line.h"
#include "net/scripted_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::size_t split = data[0] % 64 + 1;
  const std::uint8_t reading = data[1];  // bit n: whether the server reads during chunk n % 8
  data += 2;
  size -= 2;

  auto script = std::make_shared<varnel::testing::ServerScript>();
  script->closes_when_done = true;
  for (std::size_t at = 0; at < size; at += split) {
    script->chunks.emplace_back(reinterpret_cast<const char*>(data + at),
                                split < size - at ? split : size - at);
  }
  std::unique_ptr<varnel::ClockLine> line;
  try {
    line = varnel::MakeRfc2217Line(varnel::testing::ScriptedConnection(script),
                                   std::chrono::milliseconds(1000));
  } catch (const varnel::NetworkLineError&) {
    return 0;
  }
  const std::size_t sent_at_open = script->received.size();
  std::size_t display_bytes = 0;
  std::size_t writes = 0;
  const std::string packet = "*1:00=050324,140710#\r\n\xff";
  try {
    for (unsigned round = 0;; ++round) {
      script->reading = ((reading >> (round % 8)) & 1U) != 0;
      char buffer[64];
      const varnel::ReadResult got =
          line->Read(buffer, sizeof buffer, std::chrono::milliseconds(0));
      if (got.status == varnel::ReadStatus::kGone) {
        break;
      }
      display_bytes += static_cast<std::size_t>(got.bytes);
      if (round % 4 == 0) {
        ++writes;
        line->Write(packet.data(), static_cast<int>(packet.size()), std::chrono::milliseconds(0));
      }
    }
  } catch (const varnel::NetworkLineError&) {
    return 0;
  }
  if (display_bytes > size) {
    std::abort();
  }
  // Beyond our packets (0xFF doubled), the server gets at most one answer per request it sent.
  if (script->received.size() - sent_at_open > writes * (packet.size() + 1) + size) {
    std::abort();
  }
  return 0;
}
