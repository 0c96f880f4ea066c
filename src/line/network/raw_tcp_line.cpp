#include "line/network/raw_tcp_line.h"

#include <algorithm>
#include <cstring>

#include "line/network/round_trip_note.h"
#include "line/network/server_refusal.h"

namespace varnel {

namespace {

class RawTcpLine final : public ClockLine {
 public:
  explicit RawTcpLine(Connection connection) : connection_(std::move(connection)) {}

  // A server that will not serve the connection says so at once and closes it. Its words are
  // waited for a moment, so they are told as the reason the line cannot be opened; the
  // display's own first bytes, should they come first, are kept for the first read.
  void AwaitRefusal() {
    const auto wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(
                                     connection_.handshake * 3 + std::chrono::milliseconds(30)),
                                 std::chrono::milliseconds(30), std::chrono::milliseconds(300));
    char bytes[256];
    const ReadResult got = connection_.socket->Receive(bytes, sizeof bytes, wait);
    if (got.status == ReadStatus::kData) {
      early_.assign(bytes, static_cast<std::size_t>(got.bytes));
      words_.Saw(bytes, early_.size());
      if (const auto refusal = words_.Refusal()) {
        throw NetworkLineError(*refusal);
      }
    } else if (got.status == ReadStatus::kGone) {
      throw NetworkLineError("the server closed the connection at once");
    }
  }

  int Write(const void* data, int count, std::chrono::milliseconds timeout) override {
    return connection_.socket->Send(data, count, timeout);
  }
  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    if (!early_.empty()) {
      const std::size_t count = std::min(early_.size(), static_cast<std::size_t>(capacity));
      std::memcpy(buffer, early_.data(), count);
      early_.erase(0, count);
      return {ReadStatus::kData, static_cast<int>(count)};
    }
    const ReadResult got = connection_.socket->Receive(buffer, capacity, timeout);
    if (got.status == ReadStatus::kData) {
      words_.Saw(static_cast<const char*>(buffer), static_cast<std::size_t>(got.bytes));
    } else if (got.status == ReadStatus::kGone) {
      if (const auto refusal = words_.Refusal()) {
        throw NetworkLineError(*refusal);
      }
    }
    return got;
  }
  void Interrupt() override { connection_.socket->Interrupt(); }
  int WaitHandle() const override { return connection_.socket->WaitHandle(); }
  std::vector<std::string> Notes() const override { return {RoundTripNote(connection_.handshake)}; }

 private:
  Connection connection_;
  std::string early_;  // the display's bytes that came while a refusal was waited for
  ClosingWords words_;
};

}  // namespace

std::unique_ptr<ClockLine> MakeRawTcpLine(Connection connection) {
  auto line = std::make_unique<RawTcpLine>(std::move(connection));
  line->AwaitRefusal();
  return line;
}

}  // namespace varnel
