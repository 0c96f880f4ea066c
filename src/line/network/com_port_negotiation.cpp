#include "line/network/com_port_negotiation.h"

#include <algorithm>

#include "serial/display_baud_rate.h"

namespace varnel {

namespace {

// RFC 2217 client commands; the server answers with the same value + 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kServerOffset = 100;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopBitsOne = 1;
constexpr std::uint8_t kNoFlowControl = 1;
constexpr std::uint8_t kDtrOff = 8;
constexpr std::uint8_t kRtsOff = 12;

std::string Byte(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

std::string BigEndian(std::uint32_t value) {
  std::string bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((value >> shift) & 0xFFU));
  }
  return bytes;
}

std::uint32_t FromBigEndian(const std::string& bytes) {
  std::uint32_t value = 0;
  for (const char byte : bytes) {
    value = (value << 8) | static_cast<std::uint8_t>(byte);
  }
  return value;
}

std::string JoinWhat(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) {
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

}  // namespace

ComPortNegotiation::ComPortNegotiation() {
  requests_ = {
      {kSetBaudRate,
       BigEndian(static_cast<std::uint32_t>(kDisplayBaudRate)),
       true,
       "9600 baud",
       {},
       {}},
      {kSetDataSize, Byte(8), true, "8 data bits", {}, {}},
      {kSetParity, Byte(kParityNone), true, "no parity", {}, {}},
      {kSetStopSize, Byte(kStopBitsOne), true, "1 stop bit", {}, {}},
      // Outbound flow control: 0-3 and 17-19 (RFC 2217), DTR: 7-9, RTS: 10-12.
      {kSetControl, Byte(kNoFlowControl), false, "no flow control", {0, 1, 2, 3, 17, 18, 19}, {}},
      {kSetControl, Byte(kDtrOff), false, "DTR off", {7, 8, 9}, {}},
      {kSetControl, Byte(kRtsOff), false, "RTS off", {10, 11, 12}, {}},
  };
}

std::string ComPortNegotiation::Requests() const {
  std::string wire;
  for (const auto& request : requests_) {
    wire += TelnetCodec::ComPortRequest(request.command, request.value);
  }
  return wire;
}

bool ComPortNegotiation::OnServerMessage(const ComPortMessage& message) {
  if (message.command < kServerOffset || message.value.empty()) {
    return false;
  }
  const auto command = static_cast<std::uint8_t>(message.command - kServerOffset);
  for (auto& request : requests_) {
    if (request.command != command || request.answer) {
      continue;
    }
    const auto& group = request.answer_group;
    if (!group.empty() && std::find(group.begin(), group.end(),
                                    static_cast<std::uint8_t>(message.value[0])) == group.end()) {
      continue;
    }
    request.answer = message.value;
    return true;
  }
  return false;
}

bool ComPortNegotiation::RequiredAnswered() const {
  return std::all_of(requests_.begin(), requests_.end(),
                     [](const Request& r) { return !r.required || r.answer.has_value(); });
}

bool ComPortNegotiation::AllAnswered() const {
  return std::all_of(requests_.begin(), requests_.end(),
                     [](const Request& r) { return r.answer.has_value(); });
}

std::string ComPortNegotiation::Describe(const Request& request, const std::string& value) {
  switch (request.command) {
    case kSetBaudRate:
      return std::to_string(FromBigEndian(value)) + " baud";
    case kSetDataSize:
      return std::to_string(static_cast<std::uint8_t>(value[0])) + " data bits";
    case kSetParity:
      return "parity " + std::to_string(static_cast<std::uint8_t>(value[0]));
    case kSetStopSize:
      return "stop size " + std::to_string(static_cast<std::uint8_t>(value[0]));
    default:
      return "control setting " + std::to_string(static_cast<std::uint8_t>(value[0]));
  }
}

std::optional<std::string> ComPortNegotiation::Failure() const {
  std::vector<std::string> unanswered;
  for (const auto& request : requests_) {
    if (!request.required) {
      continue;
    }
    if (!request.answer) {
      unanswered.push_back(request.what);
    } else if (*request.answer != request.value) {
      return "the server set " + Describe(request, *request.answer) + ", not " + request.what;
    }
  }
  if (!unanswered.empty()) {
    return "the server did not confirm " + JoinWhat(unanswered);
  }
  return std::nullopt;
}

std::vector<std::string> ComPortNegotiation::Notes() const {
  std::vector<std::string> unanswered;
  std::vector<std::string> notes;
  for (const auto& request : requests_) {
    if (request.required) {
      continue;
    }
    if (!request.answer) {
      unanswered.push_back(request.what);
    } else if (*request.answer != request.value) {
      notes.push_back("the server kept " + Describe(request, *request.answer) + " instead of " +
                      request.what);
    }
  }
  if (!unanswered.empty()) {
    notes.insert(notes.begin(), "the server did not confirm " + JoinWhat(unanswered) +
                                    " (not supported on its line)");
  }
  return notes;
}

}  // namespace varnel
