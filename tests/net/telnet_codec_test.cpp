/*
 * Tests TelnetCodec. Receive splits incoming bytes into data, appended to the caller's string,
 * plus answers and COM port messages that the codec keeps until TakeAnswers and
 * TakeComPortMessages collect them. Start, EscapeData and ComPortRequest build the outgoing bytes.
 * The case table is fed at several cut sizes, so state carried between Receive calls is exercised
 * on every case.
 */
#include "line/network/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

using namespace std::string_literals;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// Telnet command and option codes, named so the byte sequences below can be read as protocol.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, GA = 249, BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, COM = 44;

struct Decoded {
  std::string data;
  std::string answers;
  std::vector<std::string> messages;  // command byte followed by the value
};

// Feeds the stream in pieces of `split` bytes, the last possibly shorter: a 12-byte stream with
// split 5 goes as 5, 5 and 2. Answers and messages are collected once, after all pieces.
Decoded Feed(TelnetCodec& codec, const std::string& stream, std::size_t split) {
  Decoded out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (std::size_t at = 0; at < stream.size(); at += split) {
    codec.Receive(bytes + at, std::min(split, stream.size() - at), out.data);
  }
  out.answers = codec.TakeAnswers();
  for (const auto& message : codec.TakeComPortMessages()) {
    // Each message is flattened to its command byte followed by its value, so whole cases compare
    // as strings.
    out.messages.push_back(static_cast<char>(message.command) + message.value);
  }
  return out;
}

struct Case {
  const char* name;
  std::string stream;
  std::string data;
  std::string answers;
  std::vector<std::string> messages;
};

// Every case is fed byte by byte (a cut at every position), in small pieces and whole: the result
// must not depend on where the network cut the stream.
TEST(TelnetCodec, DecodesTheSameWhereverTheStreamIsCut) {
  // Together, the cases show the rules. 0xFF 0xFF is one data byte, and bare commands vanish.
  // Binary and go-ahead suppression are agreed both ways, while echo and unknown options are
  // refused. An option already in the asked state gets no second answer. Only the COM option's
  // sub-negotiations become messages. A sub-negotiation broken by a command, or grown too long, is
  // dropped without loss of the data after it.
  const std::vector<Case> cases = {
      {"plain data", "*1:00=050324,140710#\r", "*1:00=050324,140710#\r", "", {}},
      {"escaped 0xFF is one data byte",
       Bytes({'a', IAC, IAC, 'b', IAC, IAC}),
       Bytes({'a', 255, 'b', 255}),
       "",
       {}},
      {"commands without option vanish",
       Bytes({'a', IAC, NOP, 'b', IAC, GA, IAC, SE, 'c'}),
       "abc",
       "",
       {}},
      {"binary and go-ahead taken both ways",
       Bytes({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA}),
       "",
       Bytes({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL, SGA}),
       {}},
      {"echo and unknown options refused",
       Bytes({IAC, WILL, ECHO_, IAC, DO, TTYPE, IAC, WILL, 200, IAC, DO, ECHO_}),
       "",
       Bytes({IAC, DONT, ECHO_, IAC, WONT, TTYPE, IAC, DONT, 200, IAC, WONT, ECHO_}),
       {}},
      {"a repeated offer is answered once",
       Bytes({IAC, WILL, BINARY, IAC, WILL, BINARY}),
       "",
       Bytes({IAC, DO, BINARY}),
       {}},
      {"withdrawing what is off needs no answer",
       Bytes({IAC, WONT, ECHO_, IAC, DONT, BINARY}),
       "",
       "",
       {}},
      {"withdrawing what is on is confirmed",
       Bytes({IAC, WILL, SGA, IAC, WONT, SGA}),
       "",
       Bytes({IAC, DO, SGA, IAC, DONT, SGA}),
       {}},
      {"a COM port reply between data",
       Bytes({'x', IAC, SB, COM, 101, 0, 0, 0x25, 0x80, IAC, SE, 'y'}),
       "xy",
       "",
       {Bytes({101, 0, 0, 0x25, 0x80})}},
      {"0xFF inside a reply value",
       Bytes({IAC, SB, COM, 101, 0, 0, IAC, IAC, 0, IAC, SE}),
       "",
       "",
       {Bytes({101, 0, 0, 255, 0})}},
      {"another option's sub-negotiation ignored",
       Bytes({IAC, SB, TTYPE, 1, IAC, SE, IAC, SB, COM, 107, 0x30, IAC, SE}),
       "",
       "",
       {Bytes({107, 0x30})}},
      {"a sub-negotiation cut short by a command is dropped",
       Bytes({IAC, SB, COM, 105, IAC, WILL, ECHO_, 'z'}),
       "z",
       Bytes({IAC, DONT, ECHO_}),
       {}},
      {"an endless sub-negotiation is dropped, the data after it kept",
       Bytes({IAC, SB, COM, 101}) + std::string(5000, 'q') + Bytes({IAC, SE, 'k'}),
       "k",
       "",
       {}},
      {"an empty sub-negotiation is no message", Bytes({IAC, SB, COM, IAC, SE}), "", "", {}},
  };
  for (const auto& c : cases) {
    // Split 1 cuts the stream at every position, and the stream's own size feeds it whole.
    for (const std::size_t split :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, c.stream.size()}) {
      // A new codec for each split, so one feeding cannot leave state behind for the next.
      TelnetCodec codec;
      const Decoded got = Feed(codec, c.stream, split);
      EXPECT_EQ(got.data, c.data) << c.name << ", split " << split;
      EXPECT_EQ(got.answers, c.answers) << c.name << ", split " << split;
      EXPECT_EQ(got.messages, c.messages) << c.name << ", split " << split;
    }
  }
}

// The opening ser2net 4.3 sends on its telnet(rfc2217) port, as captured.
TEST(TelnetCodec, AnswersSer2netsOpeningAndTakesItsComPortAgreement) {
  TelnetCodec codec;
  // Start returns our offer of the COM port option.
  EXPECT_EQ(codec.Start(), Bytes({IAC, WILL, COM}));
  const std::string opening =
      Bytes({IAC,   WILL, SGA, IAC,    DO,  SGA,  IAC,    WILL, ECHO_, IAC, DONT,
             ECHO_, IAC,  DO,  BINARY, IAC, WILL, BINARY, IAC,  DO,    COM});
  // Accepted turns true only once the server's DO for the COM option has been decoded.
  EXPECT_FALSE(codec.ComPortAccepted());
  const Decoded got = Feed(codec, opening, opening.size());
  // DO COM gets no answer because it replies to our own offer. DONT ECHO withdraws what is already
  // off, so it needs none either. The other five requests each get one reply.
  EXPECT_EQ(got.answers, Bytes({IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, ECHO_, IAC, WILL, BINARY,
                                IAC, DO, BINARY}));
  EXPECT_TRUE(codec.ComPortAccepted());
  EXPECT_FALSE(codec.ComPortRefused());
}

TEST(TelnetCodec, ARefusedComPortOptionIsSeen) {
  TelnetCodec codec;
  codec.Start();
  // The server's DONT to our offer needs no answer. It only sets the refused state.
  const Decoded got = Feed(codec, Bytes({IAC, DONT, COM}), 3);
  EXPECT_EQ(got.answers, "");
  EXPECT_TRUE(codec.ComPortRefused());
  EXPECT_FALSE(codec.ComPortAccepted());
}

TEST(TelnetCodec, EscapesOutgoingBytes) {
  const std::string data = Bytes({'*', 255, 0, 255, 255, '\r'});
  // Each 0xFF is doubled: three of them turn 6 bytes into 9.
  EXPECT_EQ(TelnetCodec::EscapeData(data.data(), data.size()),
            Bytes({'*', 255, 255, 0, 255, 255, 255, 255, '\r'}));
  // The value is escaped the same way, then wrapped in a sub-negotiation for the COM option with
  // the command byte first.
  EXPECT_EQ(TelnetCodec::ComPortRequest(1, Bytes({0, 0, 255, 0})),
            Bytes({IAC, SB, COM, 1, 0, 0, 255, 255, 0, IAC, SE}));
}

}  // namespace
}  // namespace varnel
