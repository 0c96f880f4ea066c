// Tests on a real COM line whose far end com_bridge.py holds: COM5 is linked to a fresh
// pseudo-terminal before every test; COM9 is never linked.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com_bridge_client.h"

namespace varnel::testing {

inline constexpr int kCom = 5;
inline const std::string kComName = "COM5";
inline const std::string kAbsentComName = "COM9";

class ComLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ComBridge::ListenPort() == 0) {
      GTEST_SKIP() << "needs the far ends of com_bridge.py";
    }
    bridge_ = std::make_unique<ComBridge>();
    bridge_->Reset(kCom);
  }

  ComBridge& Bridge() { return *bridge_; }

 private:
  std::unique_ptr<ComBridge> bridge_;
};

// Every byte value once, NUL and 128..255 included.
inline std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    bytes += static_cast<char>(b);
  }
  return bytes;
}

}  // namespace varnel::testing
