// What an RFC 2217 server sends, in any split: the Telnet layer must never crash, hold more than
// it was given, or answer anything but three-byte negotiation; data escaped for the wire must
// decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/network/com_port_negotiation.h"
#include "line/network/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t split = data[0] % 16 + 1;
  ++data;
  --size;

  varnel::TelnetCodec codec;
  codec.Start();
  varnel::ComPortNegotiation negotiation;
  std::string decoded;
  for (std::size_t at = 0; at < size; at += split) {
    codec.Receive(data + at, split < size - at ? split : size - at, decoded);
    for (const auto& message : codec.TakeComPortMessages()) {
      negotiation.OnServerMessage(message);
    }
  }
  if (decoded.size() > size || codec.TakeAnswers().size() % 3 != 0) {
    std::abort();
  }
  (void)negotiation.Failure();
  (void)negotiation.Notes();

  const std::string wire = varnel::TelnetCodec::EscapeData(data, size);
  varnel::TelnetCodec plain;
  std::string back;
  plain.Receive(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), back);
  if (back != std::string(reinterpret_cast<const char*>(data), size)) {
    std::abort();
  }
  return 0;
}
