// The log against a sink that its reader holds up (a full pipe to a stuck journal): nothing that
// logs waits for it, what cannot wait is dropped and told of, and the end gives it up in time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/faces/log_queue.h"
#include "sync/faces/sync_log.h"

namespace varnel::sync {
namespace {

using namespace std::chrono_literals;

// Only there to turn a hang into a failure.
constexpr auto kPatience = 20s;

// A sink that holds every line until opened, as a pipe nobody reads holds its writer.
class Gate {
 public:
  LogQueue::Sink Sink() {
    return [this](const std::string& line, LogEvent /*event*/) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --waiting_;
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this] { return waiting_ > 0; });
  }
  bool WaitForLines(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return lines_.size() >= count; });
  }
  std::vector<std::string> Lines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
  std::vector<std::string> lines_;
};

std::string Ending(const std::string& line) { return line.substr(line.find(' ', 11) + 1); }

TEST(SyncLogHeldUp, ASinkThatDoesNotTakeItsLinesHoldsUpNoOneThatLogs) {
  const auto gate = std::make_shared<Gate>();
  {
    SyncLog log(gate->Sink(), "");
    auto logging = std::async(std::launch::async, [&log] {
      log.Event("hall", "open /dev/pts/3");
      log.Event("hall", "set (start) to 05.03.2024,14:07:10");
      log.Note("sync: stopped");
    });
    const bool returned = logging.wait_for(kPatience) == std::future_status::ready;
    gate->Open();  // lets a log that waited go, so that a failure ends
    EXPECT_TRUE(returned) << "a log line waited for its reader";
    ASSERT_TRUE(gate->WaitForLines(3));
  }
  const std::vector<std::string> lines = gate->Lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(Ending(lines[0]), "hall: open /dev/pts/3");
  EXPECT_EQ(Ending(lines[1]), "hall: set (start) to 05.03.2024,14:07:10");
  EXPECT_EQ(Ending(lines[2]), "sync: stopped");
}

TEST(LogQueue, LinesBeyondWhatWaitsAreDroppedAndToldOfBeforeTheNextLineTaken) {
  const auto gate = std::make_shared<Gate>();
  {
    LogQueue queue(
        gate->Sink(), [](long long n) { return std::to_string(n) + " dropped"; }, 2);
    queue.Push("1");
    ASSERT_TRUE(gate->WaitUntilHeld());  // "1" is in the sink; two more may wait
    for (const char* line : {"2", "3", "4", "5"}) {
      queue.Push(line);
    }
    gate->Open();
    ASSERT_TRUE(gate->WaitForLines(3));
    queue.Push("6");
  }
  EXPECT_EQ(gate->Lines(), (std::vector<std::string>{"1", "2", "3", "2 dropped", "6"}));
}

TEST(LogQueue, DroppedLinesAreToldOfAtTheEndWhenNoLineCameAfter) {
  const auto gate = std::make_shared<Gate>();
  {
    LogQueue queue(
        gate->Sink(), [](long long n) { return std::to_string(n) + " dropped"; }, 1);
    queue.Push("1");
    ASSERT_TRUE(gate->WaitUntilHeld());
    queue.Push("2");
    queue.Push("3");
    gate->Open();
  }
  EXPECT_EQ(gate->Lines(), (std::vector<std::string>{"1", "2", "1 dropped"}));
}

TEST(LogQueue, TheEndGivesUpASinkThatStaysHeld) {
  const auto gate = std::make_shared<Gate>();
  auto ending = std::async(std::launch::async, [gate] {
    // The sink keeps the gate alive for the writer that is given up.
    LogQueue queue(
        [gate, sink = gate->Sink()](const std::string& line, LogEvent event) { sink(line, event); },
        [](long long n) { return std::to_string(n) + " dropped"; }, 10, 100ms);
    queue.Push("held");
    queue.Push("given up");
  });
  const bool ended = ending.wait_for(kPatience) == std::future_status::ready;
  gate->Open();
  EXPECT_TRUE(ended) << "the end waited for a sink held up by its reader";
  ASSERT_TRUE(gate->WaitForLines(1));
  std::this_thread::sleep_for(100ms);  // a given-up writer writes nothing more once let go
  EXPECT_EQ(gate->Lines(), std::vector<std::string>{"held"});
}

// What a config or a command line may put in a port reaches the log as text a terminal only
// shows: a C1 control such as CSI (U+009B) is escaped like an ASCII one.
TEST(SyncLogText, ControlCharactersOfAPortAreEscapedInTheLog) {
  struct Case {
    std::string port;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/x\xc2\x9b"
       "2J",
       "/dev/x\\u009b2J"},                    // CSI: clears a terminal's screen
      {"/dev/x\xc2\x85y", "/dev/x\\u0085y"},  // NEL: a line break to some readers
      {"/dev/x\x1b[2J", "/dev/x\\x1b[2J"},
      {"a\nb\rc\x7f", "a\\x0ab\\x0dc\\x7f"},
      {"/dev/caf\xc3\xa9-\xc2\xa0", "/dev/caf\xc3\xa9-\xc2\xa0"},  // letters and NBSP stay
      {"/dev/\xff\x9b\xc2", "/dev/\\xff\\x9b\\xc2"},               // not UTF-8
  };
  std::vector<std::string> lines;
  {
    SyncLog log([&lines](const std::string& line, LogEvent /*event*/) { lines.push_back(line); },
                "");
    for (const Case& c : cases) {
      log.Event(c.port, "cannot open " + c.port + ": no such device");
    }
  }
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Ending(lines[i]),
              cases[i].shown + ": cannot open " + cases[i].shown + ": no such device");
  }
}

}  // namespace
}  // namespace varnel::sync
