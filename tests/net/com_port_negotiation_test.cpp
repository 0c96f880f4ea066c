/*
 * Tests ComPortNegotiation: the bytes it asks with, and how it judges server replies handed to
 * OnServerMessage one at a time. Reply builds a ComPortMessage from a command number and value
 * bytes. The constants below are the replies that confirm each request. A table of cases feeds its
 * replies in order to a fresh negotiation. It then checks RequiredAnswered, AllAnswered, Failure
 * and Notes together, so one reply sequence shows how the four views agree.
 */
#include "line/network/com_port_negotiation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel {
namespace {

// Values are written as ints and narrowed to char, so bytes above 127 can be written plainly.
ComPortMessage Reply(int command, std::initializer_list<int> value) {
  ComPortMessage message;
  message.command = static_cast<std::uint8_t>(command);
  for (const int byte : value) {
    message.value.push_back(static_cast<char>(byte));
  }
  return message;
}

// Each reply's command is its request's command plus 100 (request 1 is answered by 101), and it
// echoes the request's value. The last three share command 105 and differ only by value.
const ComPortMessage kBaud9600 = Reply(101, {0, 0, 0x25, 0x80});
const ComPortMessage kData8 = Reply(102, {8});
const ComPortMessage kParityNone = Reply(103, {1});
const ComPortMessage kStop1 = Reply(104, {1});
const ComPortMessage kNoFlow = Reply(105, {1});
const ComPortMessage kDtrOff = Reply(105, {8});
const ComPortMessage kRtsOff = Reply(105, {12});

TEST(ComPortNegotiation, AsksForTheDisplaysSettings) {
  // Each setting goes out as its own Telnet sub-negotiation, 0xFF 0xFA, option 44, command, value,
  // 0xFF 0xF0. The settings go in a fixed order.
  const std::string expected = {
      '\xff', '\xfa', 44, 1, 0,  0,      0x25,   '\x80', '\xff', '\xf0',  // 9600 baud
      '\xff', '\xfa', 44, 2, 8,  '\xff', '\xf0',                          // 8 data bits
      '\xff', '\xfa', 44, 3, 1,  '\xff', '\xf0',                          // no parity
      '\xff', '\xfa', 44, 4, 1,  '\xff', '\xf0',                          // 1 stop bit
      '\xff', '\xfa', 44, 5, 1,  '\xff', '\xf0',                          // no flow control
      '\xff', '\xfa', 44, 5, 8,  '\xff', '\xf0',                          // DTR off
      '\xff', '\xfa', 44, 5, 12, '\xff', '\xf0',                          // RTS off
  };
  EXPECT_EQ(ComPortNegotiation().Requests(), expected);
}

// One scenario: the replies in arrival order and the four results expected after all of them.
struct Case {
  const char* name;
  std::vector<ComPortMessage> replies;
  bool required_answered;
  bool all_answered;
  std::optional<std::string> failure;
  std::vector<std::string> notes;
};

TEST(ComPortNegotiation, JudgesTheServersReplies) {
  // Taken together, the cases show the rules. Baud, data bits, parity and stop bits are required:
  // missing ones go into Failure. Flow control, DTR and RTS are optional: missing ones only become
  // a note. A wrong baud rate is a failure, but a flow setting kept by the server is only a note.
  // Command 105 answers are matched by value, so a DTR reply does not count as a no-flow reply.
  // Notices and a second baud reply change nothing.
  const std::vector<Case> cases = {
      {"everything confirmed, in any order",
       {kRtsOff, kStop1, kDtrOff, kBaud9600, kNoFlow, kParityNone, kData8},
       true,
       true,
       std::nullopt,
       {}},
      {"ser2net on a line without modem lines",
       {kBaud9600, kData8, kParityNone, kStop1, kNoFlow},
       true,
       false,
       std::nullopt,
       {"the server did not confirm DTR off, RTS off (not supported on its line)"}},
      {"framing unanswered",
       {kBaud9600, kParityNone, kNoFlow, kDtrOff, kRtsOff},
       false,
       false,
       "the server did not confirm 8 data bits, 1 stop bit",
       {}},
      {"nothing answered",
       {},
       false,
       false,
       "the server did not confirm 9600 baud, 8 data bits, no parity, 1 stop bit",
       {"the server did not confirm no flow control, DTR off, RTS off (not supported on its "
        "line)"}},
      {"another baud rate",
       {Reply(101, {0, 0, 0x4b, 0}), kData8, kParityNone, kStop1, kNoFlow, kDtrOff, kRtsOff},
       true,
       true,
       "the server set 19200 baud, not 9600 baud",
       {}},
      {"hardware flow control kept",
       {kBaud9600, kData8, kParityNone, kStop1, Reply(105, {3}), kDtrOff, kRtsOff},
       true,
       true,
       std::nullopt,
       {"the server kept control setting 3 instead of no flow control"}},
      {"a DTR answer answers no flow request",
       {kBaud9600, kData8, kParityNone, kStop1, kDtrOff, kRtsOff},
       true,
       false,
       std::nullopt,
       {"the server did not confirm no flow control (not supported on its line)"}},
      {"notices and second answers change nothing",
       {Reply(107, {0x30}), Reply(106, {0}), kBaud9600, Reply(101, {0, 0, 0x4b, 0}), kData8,
        kParityNone, kStop1, Reply(5, {1}), Reply(110, {})},
       true,
       false,
       std::nullopt,
       {"the server did not confirm no flow control, DTR off, RTS off (not supported on its "
        "line)"}},
  };
  // A new negotiation for each case, so no answers carry over from one case to the next.
  for (const auto& c : cases) {
    ComPortNegotiation negotiation;
    for (const auto& reply : c.replies) {
      negotiation.OnServerMessage(reply);
    }
    // The case name is added to each expectation so a failing row can be identified.
    EXPECT_EQ(negotiation.RequiredAnswered(), c.required_answered) << c.name;
    EXPECT_EQ(negotiation.AllAnswered(), c.all_answered) << c.name;
    EXPECT_EQ(negotiation.Failure(), c.failure) << c.name;
    EXPECT_EQ(negotiation.Notes(), c.notes) << c.name;
  }
}

TEST(ComPortNegotiation, TellsAnswersFromOtherMessages) {
  ComPortNegotiation negotiation;
  // OnServerMessage returns true only for a reply taken as the answer to an open request. A notice
  // and a repeat of the baud reply already answered both return false.
  EXPECT_FALSE(negotiation.OnServerMessage(Reply(107, {0})));
  EXPECT_TRUE(negotiation.OnServerMessage(kBaud9600));
  EXPECT_FALSE(negotiation.OnServerMessage(kBaud9600));
}

}  // namespace
}  // namespace varnel
