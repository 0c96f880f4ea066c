// What an RFC 2217 client asks of the server for a Varnel display, and the judgement of the
// server's replies: 9600 baud and 8N1 must be confirmed; no flow control, DTR off and RTS off
// are asked for too, but a server may leave them unanswered (ser2net does not answer DTR and
// RTS on a line without modem lines, such as a pseudo-terminal). Pure: the caller keeps time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line/network/telnet_codec.h"

namespace varnel {

class ComPortNegotiation {
 public:
  ComPortNegotiation();

  // Every request, ready for the wire.
  std::string Requests() const;

  // Takes a message from the server; true when it answered one of our requests (recorded),
  // false for anything else (a modem state notice, a second answer), which is ignored.
  bool OnServerMessage(const ComPortMessage& message);

  bool RequiredAnswered() const;  // baud rate, data size, parity, stop size
  bool AllAnswered() const;

  // Once the wait is over: why the line cannot be used ("the server did not confirm 9600 baud,
  // 8 data bits"; "the server set 19200 baud, not 9600 baud"), or nothing when it can.
  std::optional<std::string> Failure() const;
  // What is worth telling about the optional requests (unanswered: not supported on the
  // server's line; answered otherwise: what the server kept).
  std::vector<std::string> Notes() const;

 private:
  struct Request {
    std::uint8_t command;
    std::string value;
    bool required;
    std::string what;  // "9600 baud", "DTR off"
    // SET-CONTROL replies carry the setting of one group of values; a reply within the group
    // answers this request.
    std::vector<std::uint8_t> answer_group;
    std::optional<std::string> answer;  // the value the server replied with
  };

  static std::string Describe(const Request& request, const std::string& value);

  std::vector<Request> requests_;
};

}  // namespace varnel
