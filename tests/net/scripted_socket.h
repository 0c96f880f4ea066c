// A connection whose server is a script: what it sends is queued in chunks, what we send is
// kept, and whether it reads at all is the test's to say. It never waits: with nothing queued a
// receive times out at once (or finds the connection closed, when the script says so).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "line/network/network_socket.h"

namespace varnel::testing {

struct ServerScript {
  std::deque<std::string> chunks;  // the server's bytes, one receive each
  std::string received;            // what reached the server
  bool reading = true;             // false: the server reads nothing, its window stays shut
  bool closes_when_done = false;   // at the end of the chunks: closed, not silent
};

class ScriptedSocket final : public NetworkSocket {
 public:
  explicit ScriptedSocket(std::shared_ptr<ServerScript> script) : script_(std::move(script)) {}

  int Send(const void* data, int count, std::chrono::milliseconds /*timeout*/) override {
    if (!script_->reading) {
      return 0;
    }
    script_->received.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
    return count;
  }

  ReadResult Receive(void* buffer, int capacity, std::chrono::milliseconds /*timeout*/) override {
    if (script_->chunks.empty()) {
      return {script_->closes_when_done ? ReadStatus::kGone : ReadStatus::kTimedOut, 0};
    }
    std::string& chunk = script_->chunks.front();
    const std::size_t count = std::min(chunk.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, chunk.data(), count);
    chunk.erase(0, count);
    if (chunk.empty()) {
      script_->chunks.pop_front();
    }
    return {ReadStatus::kData, static_cast<int>(count)};
  }

  void Interrupt() override {}

 private:
  std::shared_ptr<ServerScript> script_;
};

inline Connection ScriptedConnection(std::shared_ptr<ServerScript> script) {
  Connection connection;
  connection.socket = std::make_unique<ScriptedSocket>(std::move(script));
  return connection;
}

}  // namespace varnel::testing
