/*
 * Tests ReconnectBackoff. Each NextPause doubles the one before until it reaches the longest.
 * Reset starts again from the first. The constructor sets the first and the longest pause. With
 * the defaults, 32 doubled would be 64 and is held at 60. When the longest is below the first, the
 * first pause holds every time.
 */
#include "line/network/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel {
namespace {

using std::chrono::seconds;

// Takes `count` pauses in a row and returns their raw counts, so they compare with plain numbers.
std::vector<long long> Pauses(ReconnectBackoff& backoff, int count) {
  std::vector<long long> pauses;
  for (int i = 0; i < count; ++i) {
    pauses.push_back(backoff.NextPause().count());
  }
  return pauses;
}

TEST(ReconnectBackoff, DoublesUpToTheLongestAndStartsOverAfterAGoodConnection) {
  ReconnectBackoff backoff;
  EXPECT_EQ(Pauses(backoff, 9), (std::vector<long long>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
  backoff.Reset();
  EXPECT_EQ(Pauses(backoff, 3), (std::vector<long long>{1, 2, 4}));
}

TEST(ReconnectBackoff, KeepsItsBoundsWhenGivenOthers) {
  ReconnectBackoff slow(seconds(5), seconds(30));
  EXPECT_EQ(Pauses(slow, 5), (std::vector<long long>{5, 10, 20, 30, 30}));
  ReconnectBackoff odd(seconds(10), seconds(3));  // a longest below the first: the first holds
  EXPECT_EQ(Pauses(odd, 2), (std::vector<long long>{10, 10}));
}

}  // namespace
}  // namespace varnel
