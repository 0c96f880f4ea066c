// Runs the network line tests; ser2net_harness.py passes --harness-port=N.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ser2net_harness_client.h"

// InitGoogleTest removes the flags it knows from argv first, so the loop below only sees the rest.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char kFlag[] = "--harness-port=";
  for (int i = 1; i < argc; ++i) {
    // Matches the flag by prefix. std::stoi throws if what follows the prefix is not a number.
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0) {
      varnel::testing::Ser2netHarness::SetListenPort(std::stoi(argv[i] + sizeof kFlag - 1));
    }
  }
  return RUN_ALL_TESTS();
}
