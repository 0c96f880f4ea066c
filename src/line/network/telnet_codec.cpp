#include "line/network/telnet_codec.h"

#include <algorithm>

namespace varnel {

namespace {

// COM port messages are a few bytes (a baud rate is four); a longer one is no message of ours,
// and keeping it would let a server grow our memory at will.
constexpr std::size_t kMaxSubnegotiation = 64;

// What we take on: binary transmission (8-bit bytes as they are), no go-ahead, and on our side
// the COM port option. Echo and anything else are refused.
bool WeWill(std::uint8_t option) {
  return option == telnet::kBinary || option == telnet::kSuppressGoAhead ||
         option == telnet::kComPortOption;
}
bool HeMay(std::uint8_t option) {
  return option == telnet::kBinary || option == telnet::kSuppressGoAhead;
}

}  // namespace

TelnetCodec::TelnetCodec() : us_(256, OptionState::kNo), him_(256, OptionState::kNo) {}

std::string TelnetCodec::Start() {
  us_[telnet::kComPortOption] = OptionState::kWantYes;
  return {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kWill),
          static_cast<char>(telnet::kComPortOption)};
}

std::string TelnetCodec::AskBinary() {
  std::string asked;
  if (us_[telnet::kBinary] == OptionState::kNo) {
    us_[telnet::kBinary] = OptionState::kWantYes;
    asked += {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kWill),
              static_cast<char>(telnet::kBinary)};
  }
  if (him_[telnet::kBinary] == OptionState::kNo) {
    him_[telnet::kBinary] = OptionState::kWantYes;
    asked += {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kDo),
              static_cast<char>(telnet::kBinary)};
  }
  return asked;
}

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t count, std::string& data) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (state_) {
      case State::kData:
        if (byte == telnet::kIac) {
          state_ = State::kIac;
        } else {
          data.push_back(static_cast<char>(byte));
        }
        break;
      case State::kIac:
        if (byte == telnet::kIac) {
          data.push_back(static_cast<char>(byte));
          state_ = State::kData;
        } else {
          Command(byte);
        }
        break;
      case State::kOption:
        Negotiate(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSbOption:
        sb_option_ = byte;
        sb_value_.clear();
        sb_overflow_ = false;
        state_ = State::kSbValue;
        break;
      case State::kSbValue:
        if (byte == telnet::kIac) {
          state_ = State::kSbIac;
        } else if (sb_value_.size() < kMaxSubnegotiation) {
          sb_value_.push_back(static_cast<char>(byte));
        } else {
          sb_overflow_ = true;
        }
        break;
      case State::kSbIac:
        if (byte == telnet::kIac) {
          if (sb_value_.size() < kMaxSubnegotiation) {
            sb_value_.push_back(static_cast<char>(byte));
          } else {
            sb_overflow_ = true;
          }
          state_ = State::kSbValue;
        } else if (byte == telnet::kSe) {
          EndSubnegotiation();
          state_ = State::kData;
        } else {
          // A sub-negotiation cut short by another command: drop it and take the command.
          Command(byte);
        }
        break;
    }
  }
}

void TelnetCodec::Command(std::uint8_t byte) {
  switch (byte) {
    case telnet::kWill:
    case telnet::kWont:
    case telnet::kDo:
    case telnet::kDont:
      verb_ = byte;
      state_ = State::kOption;
      break;
    case telnet::kSb:
      state_ = State::kSbOption;
      break;
    default:
      // NOP, go-ahead, data mark, a stray SE...: nothing for us to do.
      state_ = State::kData;
      break;
  }
}

// Answers follow RFC 1143's rule that only a change of state is answered, so two parties can
// never loop on each other's answers.
void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option) {
  const bool about_us = verb == telnet::kDo || verb == telnet::kDont;
  const bool enable = verb == telnet::kDo || verb == telnet::kWill;
  OptionState& state = about_us ? us_[option] : him_[option];
  const std::uint8_t agree = about_us ? telnet::kWill : telnet::kDo;
  const std::uint8_t refuse = about_us ? telnet::kWont : telnet::kDont;
  if (about_us && option == telnet::kComPortOption && !enable) {
    com_port_refused_ = true;
  }
  if (enable) {
    if (state == OptionState::kWantYes) {
      state = OptionState::kYes;
    } else if (state == OptionState::kNo) {
      if (about_us ? WeWill(option) : HeMay(option)) {
        state = OptionState::kYes;
        Answer(agree, option);
      } else {
        Answer(refuse, option);
      }
    }
  } else if (state == OptionState::kYes) {
    state = OptionState::kNo;
    Answer(refuse, option);
  } else {
    state = OptionState::kNo;
  }
}

void TelnetCodec::EndSubnegotiation() {
  if (sb_option_ != telnet::kComPortOption || sb_overflow_ || sb_value_.empty()) {
    return;
  }
  ComPortMessage message;
  message.command = static_cast<std::uint8_t>(sb_value_[0]);
  message.value = sb_value_.substr(1);
  messages_.push_back(std::move(message));
}

void TelnetCodec::Answer(std::uint8_t verb, std::uint8_t option) {
  const bool about_us = verb == telnet::kWill || verb == telnet::kWont;
  const auto same_side = [&](const OwedAnswer& owed) {
    return owed.option == option &&
           (owed.verb == telnet::kWill || owed.verb == telnet::kWont) == about_us;
  };
  const auto last = std::find_if(owed_.rbegin(), owed_.rend(), same_side);
  if (last != owed_.rend() && last->verb == verb) {
    return;  // said already, and not taken back since
  }
  if (std::count_if(owed_.begin(), owed_.end(), same_side) == 2) {
    owed_.erase(std::find_if(owed_.begin(), owed_.end(), same_side));
  }
  owed_.push_back({verb, option});
}

std::string TelnetCodec::TakeAnswers() {
  std::string taken;
  taken.reserve(owed_.size() * 3);
  for (const OwedAnswer& owed : owed_) {
    taken.push_back(static_cast<char>(telnet::kIac));
    taken.push_back(static_cast<char>(owed.verb));
    taken.push_back(static_cast<char>(owed.option));
  }
  owed_.clear();
  return taken;
}

std::vector<ComPortMessage> TelnetCodec::TakeComPortMessages() {
  std::vector<ComPortMessage> taken;
  taken.swap(messages_);
  return taken;
}

std::string TelnetCodec::EscapeData(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string wire;
  wire.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    wire.push_back(static_cast<char>(bytes[i]));
    if (bytes[i] == telnet::kIac) {
      wire.push_back(static_cast<char>(telnet::kIac));
    }
  }
  return wire;
}

std::string TelnetCodec::ComPortRequest(std::uint8_t command, const std::string& value) {
  std::string wire = {static_cast<char>(telnet::kIac), static_cast<char>(telnet::kSb),
                      static_cast<char>(telnet::kComPortOption)};
  const std::string body = static_cast<char>(command) + value;
  wire += EscapeData(body.data(), body.size());
  wire.push_back(static_cast<char>(telnet::kIac));
  wire.push_back(static_cast<char>(telnet::kSe));
  return wire;
}

}  // namespace varnel
