// The Telnet layer of an RFC 2217 connection: what the server sends is split into the display's
// bytes, option negotiation (answered here) and COM-PORT-OPTION messages; what we send has its
// 0xFF bytes doubled. Pure: no sockets, no clock, so it can be fed any split of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

namespace telnet {
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;
}  // namespace telnet

// One COM-PORT-OPTION sub-negotiation from the server: its command (a server's replies carry the
// client's command + 100) and the value bytes, unescaped.
struct ComPortMessage {
  std::uint8_t command = 0;
  std::string value;
};

class TelnetCodec {
 public:
  TelnetCodec();

  // The opening bytes: we offer the COM port option (IAC WILL COM-PORT-OPTION).
  std::string Start();
  // Binary transmission both ways, asked for rather than waited for: a server that does not
  // offer it would otherwise be free to treat a byte with the high bit set, or a CR, as text.
  std::string AskBinary();

  // Decodes `count` received bytes, which may end anywhere, even inside a command. The display's
  // bytes are appended to `data`; answers owed to the server and COM port messages are kept
  // for TakeAnswers and TakeComPortMessages.
  void Receive(const std::uint8_t* bytes, std::size_t count, std::string& data);

  // Negotiation answers to send to the server, oldest first; empties the store. A server that
  // repeats a request while it reads nothing is owed one answer, not one per request: at most
  // the last two answers per option and side are kept (a change of mind, then the last word).
  std::string TakeAnswers();
  std::size_t OwedAnswers() const { return owed_.size(); }
  std::vector<ComPortMessage> TakeComPortMessages();

  // The server has agreed to (DO) or refused (DONT) our COM port option.
  bool ComPortAccepted() const { return us_[telnet::kComPortOption] == OptionState::kYes; }
  bool ComPortRefused() const { return com_port_refused_; }

  // `count` bytes of the display's data as they go on the wire (0xFF doubled).
  static std::string EscapeData(const void* data, std::size_t count);
  // A COM-PORT-OPTION request: IAC SB 44 command value IAC SE, the value escaped.
  static std::string ComPortRequest(std::uint8_t command, const std::string& value);

 private:
  enum class State { kData, kIac, kOption, kSbOption, kSbValue, kSbIac };
  enum class OptionState : std::uint8_t { kNo, kYes, kWantYes };

  void Command(std::uint8_t byte);
  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void EndSubnegotiation();
  void Answer(std::uint8_t verb, std::uint8_t option);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sb_option_ = 0;
  bool sb_overflow_ = false;
  std::string sb_value_;
  struct OwedAnswer {
    std::uint8_t verb;
    std::uint8_t option;
  };
  std::vector<OwedAnswer> owed_;
  std::vector<ComPortMessage> messages_;
  bool com_port_refused_ = false;
  // Per option: what we do (WILL/WONT) and what the server does (its WILL/WONT).
  std::vector<OptionState> us_;
  std::vector<OptionState> him_;
};

}  // namespace varnel
