// What a service manager is told each time round the scheduler's loop, on times given by the
// test; and the notification socket's datagrams, read from a real socket.
#include "host/service_manager_notify.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace varnel::host {
namespace {

using namespace std::chrono_literals;
using Time = TurnNews::Time;

TEST(TurnNews, WatchdogEveryHalfPeriodAndStatusOnlyWhenChangedAtMostOnceASecond) {
  TurnNews news(10s);
  news.Told("1 display: 1 opening");
  std::string status = "1 display: 1 opening";
  int looked = 0;
  const auto at = [&](std::chrono::milliseconds after) {
    return news.At(Time() + after, [&] {
      ++looked;
      return status;
    });
  };
  struct Turn {
    std::chrono::milliseconds at;
    std::string status;
    std::string said;
    int looked;  // times the status was looked at, so far
  };
  const Turn turns[] = {
      {0ms, "1 display: 1 opening", "WATCHDOG=1", 1},  // the first turn feeds at once
      {300ms, "1 display: 1 reporting", "", 1},        // looked at within a second: not yet
      {1000ms, "1 display: 1 reporting", "STATUS=1 display: 1 reporting", 2},
      {2500ms, "1 display: 1 reporting", "", 3},  // unchanged: nothing
      {4999ms, "1 display: 1 absent", "STATUS=1 display: 1 absent", 4},
      {5000ms, "1 display: 1 absent", "WATCHDOG=1", 4},
      {9999ms, "1 display: 1 reporting", "STATUS=1 display: 1 reporting", 5},
      {10000ms, "1 display: 1 absent", "WATCHDOG=1", 5},
      {11000ms, "1 display: 1 absent", "STATUS=1 display: 1 absent", 6},
      {15000ms, "1 display: 1 reporting", "WATCHDOG=1\nSTATUS=1 display: 1 reporting", 7},
  };
  for (const Turn& turn : turns) {
    status = turn.status;
    EXPECT_EQ(at(turn.at), turn.said) << turn.at.count() << " ms";
    EXPECT_EQ(looked, turn.looked) << turn.at.count() << " ms";
  }
}

TEST(TurnNews, NoWatchdogNoPing) {
  TurnNews news(std::nullopt);
  news.Told("s");
  for (const auto after : {0s, 5s, 60s}) {
    EXPECT_EQ(news.At(Time() + after, [] { return std::string("s"); }), "") << after.count();
  }
}

#ifndef _WIN32

// A manager's socket bound here; the environment that names it.
class NotifySocketTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    if (!path_.empty()) {
      unlink(path_.c_str());
      path_.clear();
    }
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
      unsetenv(name);  // NOLINT(concurrency-mt-unsafe): the test's one thread
    }
  }

  // `name` starting with '@' binds an abstract socket; otherwise a path under /tmp.
  std::string Bind(const std::string& name) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string shown = name;
    socklen_t length = 0;
    if (name[0] == '@') {
      std::memcpy(address.sun_path + 1, name.data() + 1, name.size() - 1);
      length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    } else {
      path_ = "/tmp/varnel-notify-test-" + std::to_string(getpid()) + "-" + name;
      (void)std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
      length = sizeof address;
      shown = path_;
    }
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    return shown;
  }

  std::string Received() {
    char buffer[512];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n < 0 ? "(nothing)" : std::string(buffer, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  std::string path_;
};

TEST_F(NotifySocketTest, DatagramsReachAPathOrAnAbstractName) {
  for (const std::string name : {"sock", "@varnel-notify-test-abstract"}) {
    const std::string address = Bind(name == "sock" ? name : name + std::to_string(getpid()));
    setenv("NOTIFY_SOCKET", address.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    const std::unique_ptr<NotifySocket> socket = NotifySocket::FromEnvironment();
    ASSERT_TRUE(socket) << address;
    EXPECT_TRUE(socket->Send("READY=1\nSTATUS=ok"));
    EXPECT_EQ(Received(), "READY=1\nSTATUS=ok") << address;
    TearDown();
  }
}

TEST_F(NotifySocketTest, WatchdogOnlyForThisProcess) {
  setenv("NOTIFY_SOCKET", Bind("sock").c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  const std::string ours = std::to_string(getpid());
  struct Case {
    const char* usec;
    std::string pid;  // "" for unset
    std::optional<std::chrono::microseconds> watchdog;
  };
  const Case cases[] = {
      {"30000000", ours, 30s},         {"30000000", "", 30s},
      {"30000000", "1", std::nullopt},  // the manager watches another process
      {"0", ours, std::nullopt},       {"x", ours, std::nullopt},
      {nullptr, ours, std::nullopt},   {"30000000", "12x", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.usec != nullptr) {
      setenv("WATCHDOG_USEC", c.usec, 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv("WATCHDOG_USEC");  // NOLINT(concurrency-mt-unsafe)
    }
    if (!c.pid.empty()) {
      setenv("WATCHDOG_PID", c.pid.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv("WATCHDOG_PID");  // NOLINT(concurrency-mt-unsafe)
    }
    const std::unique_ptr<NotifySocket> socket = NotifySocket::FromEnvironment();
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->Watchdog(), c.watchdog) << (c.usec ? c.usec : "unset") << " " << c.pid;
  }
}

TEST_F(NotifySocketTest, NoManagerNoSocket) {
  for (const char* value : {"", "relative/path", "@", "vsock:2:1234"}) {
    setenv("NOTIFY_SOCKET", value, 1);  // NOLINT(concurrency-mt-unsafe)
    EXPECT_FALSE(NotifySocket::FromEnvironment()) << value;
  }
  unsetenv("NOTIFY_SOCKET");  // NOLINT(concurrency-mt-unsafe)
  EXPECT_FALSE(NotifySocket::FromEnvironment());
}

#endif

}  // namespace
}  // namespace varnel::host
