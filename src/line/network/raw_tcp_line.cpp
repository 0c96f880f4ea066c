#include "line/network/raw_tcp_line.h"

#include "line/network/round_trip_note.h"

namespace varnel {

namespace {

class RawTcpLine final : public ClockLine {
 public:
  explicit RawTcpLine(Connection connection) : connection_(std::move(connection)) {}

  int Write(const void* data, int count, std::chrono::milliseconds timeout) override {
    return connection_.socket->Send(data, count, timeout);
  }
  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    return connection_.socket->Receive(buffer, capacity, timeout);
  }
  void Interrupt() override { connection_.socket->Interrupt(); }
  std::vector<std::string> Notes() const override {
    return {RoundTripNote("network round trip (TCP connect)", connection_.handshake)};
  }

 private:
  Connection connection_;
};

}  // namespace

std::unique_ptr<ClockLine> MakeRawTcpLine(Connection connection) {
  return std::make_unique<RawTcpLine>(std::move(connection));
}

}  // namespace varnel
