// Runs the serial tests; com_bridge.py passes --bridge-port=N, the port of the far ends.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstring>
#include <string>

#include "com_bridge_client.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char kFlag[] = "--bridge-port=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      varnel::testing::ComBridge::SetListenPort(std::stoi(argv[i] + sizeof kFlag - 1));
    }
  }
  WSADATA winsock{};
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  WSACleanup();
  return result;
}
