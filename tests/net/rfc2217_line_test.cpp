// The RFC 2217 line against servers that misbehave on purpose: they ask and ask without reading
// the answers, or send Telnet commands and nothing else.
#include "line/network/rfc2217_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "line/network/telnet_codec.h"
#include "scripted_socket.h"

namespace varnel {
namespace {

using std::chrono::milliseconds;
using testing::ServerScript;

std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (const int value : values) {
    text.push_back(static_cast<char>(value));
  }
  return text;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// A server that takes the COM port option and confirms every request, as ser2net does.
std::shared_ptr<ServerScript> AgreeableServer() {
  auto script = std::make_shared<ServerScript>();
  script->chunks = {
      Bytes({255, 253, 44}),
      Bytes({255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240, 255, 250, 44, 102, 8, 255, 240}),
      Bytes({255, 250, 44, 103, 1, 255, 240, 255, 250, 44, 104, 1, 255, 240}),
      Bytes({255, 250, 44, 105, 1, 255, 240, 255, 250, 44, 105, 8, 255, 240}),
      Bytes({255, 250, 44, 105, 12, 255, 240}),
  };
  return script;
}

std::unique_ptr<ClockLine> Open(const std::shared_ptr<ServerScript>& script) {
  auto line = MakeRfc2217Line(testing::ScriptedConnection(script), milliseconds(2000));
  script->received.clear();
  return line;
}

// Reads until the script has nothing more; what the reads said of protocol bytes, in total.
int ReadAll(ClockLine& line, std::string* data = nullptr) {
  int protocol_bytes = 0;
  for (;;) {
    char buffer[64];
    const ReadResult result = line.Read(buffer, sizeof buffer, milliseconds(0));
    protocol_bytes += result.protocol_bytes;
    if (data != nullptr) {
      data->append(buffer, static_cast<std::size_t>(result.bytes));
    }
    if (result.status != ReadStatus::kData && result.protocol_bytes == 0) {
      return protocol_bytes;
    }
  }
}

TEST(Rfc2217Line, OffersTheComPortOptionAndBinaryBothWaysAndSkipsABanner) {
  const auto script = AgreeableServer();
  script->chunks.push_front("ser2net port 2001 device /dev/ttyUSB0 [9600N81]\r\n");
  script->chunks.push_back(Bytes({255, 251, 0, 255, 253, 0}));  // the server agrees to binary
  script->chunks.push_back("*2:00=050324,140710#\r\n");
  bool all_answered = false;
  auto line = MakeRfc2217Line(testing::ScriptedConnection(script), milliseconds(2000),
                              milliseconds(500), &all_answered);
  EXPECT_TRUE(all_answered);
  EXPECT_EQ(script->received.substr(0, 9), Bytes({255, 251, 44, 255, 251, 0, 255, 253, 0}));
  const std::size_t opened = script->received.size();

  std::string got;
  ReadAll(*line, &got);
  EXPECT_EQ(got, "*2:00=050324,140710#\r\n");
  EXPECT_EQ(script->received.size(), opened);  // binary was asked for: its yes needs no answer

  const std::string odd = Bytes({'*', 255, '\r'});
  ASSERT_EQ(line->Write(odd.data(), 3, milliseconds(0)), 3);
  EXPECT_EQ(script->received.substr(opened), Bytes({'*', 255, 255, '\r'}));
}

TEST(Rfc2217Line, AServerRepeatingARequestWithoutReadingIsOwedOneAnswer) {
  const auto script = AgreeableServer();
  auto line = Open(script);
  script->reading = false;
  const std::string do_echo = Bytes({255, 253, 1});  // refused by us each time it is asked
  for (int i = 0; i < 2000; ++i) {
    script->chunks.push_back(Repeat(do_echo, 100));
  }
  ReadAll(*line);

  script->reading = true;
  const std::string packet = "*1:00=050324,140710#\r\n";
  ASSERT_EQ(line->Write(packet.data(), static_cast<int>(packet.size()), milliseconds(0)), 22);
  // One answer may have been on its way when the server stopped reading, one more is owed.
  const std::string wont_echo = Bytes({255, 252, 1});
  EXPECT_TRUE(script->received == wont_echo + packet ||
              script->received == wont_echo + wont_echo + packet)
      << script->received.size() << " bytes reached the server";
}

TEST(Rfc2217Line, AServerAskingAboutOptionAfterOptionWithoutReadingIsDropped) {
  const auto script = AgreeableServer();
  auto line = Open(script);
  script->reading = false;
  for (int option = 100; option < 200; ++option) {
    script->chunks.push_back(Bytes({255, 253, option, 255, 251, option}));
  }
  try {
    ReadAll(*line);
    ADD_FAILURE() << "a server that never reads its answers was kept";
  } catch (const NetworkLineError& error) {
    EXPECT_EQ(
        std::string(error.what())
            .rfind("the server keeps sending Telnet requests without reading the answers (", 0),
        0u)
        << error.what();
  }
}

TEST(Rfc2217Line, TelnetCommandsAloneReturnToTheReaderToBeCounted) {
  const auto script = AgreeableServer();
  auto line = Open(script);
  const std::string nops = Repeat(Bytes({255, 241}), 256);  // 512 bytes of no-operation
  for (int i = 0; i < 100; ++i) {
    script->chunks.push_back(nops);
  }
  script->chunks.push_back("*2:00=050324,140710#\r\n");

  char buffer[64];
  const ReadResult first = line->Read(buffer, sizeof buffer, milliseconds(60000));
  EXPECT_EQ(first.status, ReadStatus::kTimedOut);
  EXPECT_EQ(first.protocol_bytes, 512);
  EXPECT_EQ(ReadAll(*line), 99 * 512);
}

}  // namespace
}  // namespace varnel
