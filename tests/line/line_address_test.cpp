// Port names as the user writes them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include "line/clock_line.h"

namespace varnel {
namespace {

TEST(LineAddress, NamesTheDeviceOfASerialPort) {
  struct Case {
    const char* text;
    const char* device;
  };
#ifdef _WIN32
  const Case cases[] = {{"COM1", "\\\\.\\COM1"},
                        {"COM16", "\\\\.\\COM16"},
                        {"COM42", "\\\\.\\COM42"},
                        {"com3", "\\\\.\\com3"},
                        {"\\\\.\\COM7", "\\\\.\\COM7"}};
#else
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},       {"COM5", "/dev/ttyUSB0"},
      {"COM12", "/dev/ttyUSB7"},    {"COM16", "/dev/ttyACM3"},
      {"/dev/pts/4", "/dev/pts/4"}, {"/dev/serial/by-id/x", "/dev/serial/by-id/x"}};
#endif
  for (const Case& c : cases) {
    const LineAddress address = ParseLineAddress(c.text);
    EXPECT_EQ(address.kind, LineAddress::Kind::kSerial) << c.text;
    EXPECT_EQ(address.device, c.device) << c.text;
    EXPECT_EQ(address.text, c.text);
  }
}

TEST(LineAddress, NetworkLines) {
  const LineAddress tcp = ParseLineAddress("tcp://127.0.0.1:4001");
  EXPECT_EQ(tcp.kind, LineAddress::Kind::kTcp);
  EXPECT_EQ(tcp.host, "127.0.0.1");
  EXPECT_EQ(tcp.port, 4001);
  const LineAddress telnet = ParseLineAddress("rfc2217://[::1]:65535");
  EXPECT_EQ(telnet.kind, LineAddress::Kind::kRfc2217);
  EXPECT_EQ(telnet.host, "::1");
  EXPECT_EQ(telnet.port, 65535);
}

TEST(LineAddress, RefusesWhatNamesNoLine) {
  for (const char* text : {"", "COM0", "COM05", "COM", "COMx", "LPT1", "ttyUSB0", "tcp://host",
                           "tcp://host:0", "tcp://host:65536", "tcp://:4001", "rfc2217://h:x1",
#ifndef _WIN32
                           "COM17", "com5"
#endif
       }) {
    EXPECT_THROW(ParseLineAddress(text), BadLineAddress) << text;
  }
}

TEST(LineAddress, OneKeyForEverySpellingOfALine) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"tcp://h:9", "tcp://h:009", true},
      {"tcp://Host:9", "rfc2217://host:9", true},
      {"tcp://[::1]:9", "tcp://::1:9", true},
      {"tcp://h:9", "tcp://h:10", false},
#ifdef _WIN32
      {"COM5", "com5", true},
      {"COM5", "\\\\.\\COM5", true},
      {"COM5", "COM15", false},
#else
      {"/dev/x", "//dev/./x/", true},
      {"COM5", "/dev/ttyUSB0", true},
      {"/dev/x", "/dev/y", false},
      {"/dev/a/../x", "/dev/x", false},  // ".." may go through a link
#endif
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortIdentity(ParseLineAddress(c.a)) == PortIdentity(ParseLineAddress(c.b)), c.same)
        << c.a << " " << c.b;
  }
}

#ifndef _WIN32
// A /dev/serial/by-id/ link and the node it points to are one port, as two ptys are two.
TEST(LineAddress, ALinkAndItsDeviceAreOnePort) {
  const int first = posix_openpt(O_RDWR | O_NOCTTY);
  const int second = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(grantpt(first) | unlockpt(first) | grantpt(second) | unlockpt(second), 0);
  const std::string node = ptsname(first);    // NOLINT(concurrency-mt-unsafe)
  const std::string other = ptsname(second);  // NOLINT(concurrency-mt-unsafe)
  const std::string link = ::testing::TempDir() + "line_address_by_id_link";
  (void)unlink(link.c_str());
  ASSERT_EQ(symlink(node.c_str(), link.c_str()), 0);
  const auto identity = [](const std::string& port) {
    return PortIdentity(ParseLineAddress(port));
  };
  EXPECT_EQ(identity(link), identity(node));
  EXPECT_NE(identity(link), identity(other));
  (void)unlink(link.c_str());
  close(first);
  close(second);
}
#endif

TEST(LineAddress, RefusesControlCharacters) {
  for (const std::string& text :
       {std::string("tcp://h\0:9", 11), std::string("/dev/x\ny"), std::string("COM5\r")}) {
    EXPECT_THROW(ParseLineAddress(text), BadLineAddress);
  }
}

}  // namespace
}  // namespace varnel
