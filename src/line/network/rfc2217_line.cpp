#include "line/network/rfc2217_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "clock/deadline_ms.h"
#include "line/network/com_port_negotiation.h"
#include "line/network/round_trip_note.h"
#include "line/network/server_refusal.h"
#include "line/network/telnet_codec.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

// A server negotiates a handful of options. One that keeps asking about more of them while it
// reads none of our answers is not a device server to wait for.
constexpr std::size_t kMostOwedAnswers = 32;

// Telnet commands taken without any of the display's bytes among them: after this many, a read
// returns so its caller can count them against its read rate.
constexpr int kProtocolBytesPerRead = 512;

class Rfc2217Line final : public ClockLine {
 public:
  explicit Rfc2217Line(Connection connection) : connection_(std::move(connection)) {}

  void Negotiate(std::chrono::milliseconds answer_time, std::chrono::milliseconds optional_grace,
                 OpenCancel* cancel) {
    // Nothing else reads the line yet: an interrupt now can only be the cancel.
    const auto watch = WatchIfGiven(cancel, [this] { connection_.socket->Interrupt(); });
    try {
      AgreeSettings(answer_time, optional_grace);
    } catch (const NetworkLineError&) {
      if (cancel != nullptr && cancel->Cancelled()) {
        throw NetworkLineError(kOpenCancelledText);
      }
      // A server that refuses the connection writes why and closes it, and our own opening
      // bytes may meet the closed connection first: what it said is still to be read.
      if (const auto refusal = words_.Refusal() ? words_.Refusal() : LastWords()) {
        throw NetworkLineError(*refusal);
      }
      throw;
    }
  }

  void AgreeSettings(std::chrono::milliseconds answer_time,
                     std::chrono::milliseconds optional_grace) {
    auto deadline = Clock::now() + answer_time;
    Queue(codec_.Start() + codec_.AskBinary());
    Flush(answer_time);
    bool requested = false;
    bool required_done = false;
    std::string discarded;
    while (!(requested && negotiation_.AllAnswered()) && Clock::now() < deadline) {
      std::uint8_t raw[512];
      const ReadResult got = connection_.socket->Receive(raw, sizeof raw, TimeLeft(deadline));
      if (got.status == ReadStatus::kGone) {
        throw NetworkLineError(words_.Refusal().value_or(
            "the server closed the connection while the line settings were being agreed"));
      }
      if (got.status == ReadStatus::kInterrupted) {
        throw NetworkLineError(kOpenCancelledText);
      }
      if (got.status != ReadStatus::kData) {
        continue;
      }
      // What the display sent before the line was set up is dropped, as a serial port drops
      // what came before it was opened.
      codec_.Receive(raw, static_cast<std::size_t>(got.bytes), discarded);
      words_.Saw(discarded.data(), discarded.size());
      discarded.clear();
      SendAnswers(std::chrono::milliseconds(0));
      for (const auto& message : codec_.TakeComPortMessages()) {
        negotiation_.OnServerMessage(message);
      }
      if (codec_.ComPortRefused()) {
        throw NetworkLineError("the server refused the COM port option (RFC 2217)");
      }
      if (!requested && codec_.ComPortAccepted()) {
        requested = true;
        Queue(negotiation_.Requests());
      }
      if (requested && !required_done && negotiation_.RequiredAnswered()) {
        required_done = true;
        deadline = std::min(deadline, Clock::now() + optional_grace);
      }
      Flush(TimeLeft(deadline));
    }
    if (!requested) {
      throw NetworkLineError(
          "no RFC 2217 answer from the server (is this a raw TCP port? then use tcp://)");
    }
    if (const auto failure = negotiation_.Failure()) {
      throw NetworkLineError(*failure);
    }
    notes_.push_back(RoundTripNote(connection_.handshake));
    const auto negotiation_notes = negotiation_.Notes();
    notes_.insert(notes_.end(), negotiation_notes.begin(), negotiation_notes.end());
  }

  int Write(const void* data, int count, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    SendAnswers(timeout);
    if (!pending_.empty()) {
      return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::string wire = TelnetCodec::EscapeData(data, static_cast<std::size_t>(count));
    const int sent =
        connection_.socket->Send(wire.data(), static_cast<int>(wire.size()), TimeLeft(deadline));
    // Back from bytes on the wire to the caller's bytes: an escaped 0xFF cut in half counts as
    // gone, its second half goes first next time.
    int taken = 0;
    int wire_bytes = 0;
    while (taken < count) {
      const int size = bytes[taken] == telnet::kIac ? 2 : 1;
      if (wire_bytes + size <= sent) {
        wire_bytes += size;
        ++taken;
      } else {
        if (wire_bytes < sent) {
          pending_.push_back(static_cast<char>(telnet::kIac));
          ++taken;
        }
        break;
      }
    }
    return taken;
  }

  ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) override {
    const auto deadline = Clock::now() + timeout;
    int protocol_bytes = 0;
    while (data_.empty()) {
      std::uint8_t raw[512];
      ReadResult got = connection_.socket->Receive(raw, sizeof raw, TimeLeft(deadline));
      if (got.status == ReadStatus::kGone) {
        if (const auto refusal = words_.Refusal()) {
          throw NetworkLineError(*refusal);
        }
      }
      if (got.status != ReadStatus::kData) {
        got.protocol_bytes = protocol_bytes;
        return got;
      }
      const std::size_t had = data_.size();
      codec_.Receive(raw, static_cast<std::size_t>(got.bytes), data_);
      words_.Saw(data_.data() + had, data_.size() - had);
      protocol_bytes += got.bytes - static_cast<int>(data_.size() - had);
      // Late answers to our requests change nothing now; the server's notices are not needed.
      codec_.TakeComPortMessages();
      try {
        SendAnswers(std::chrono::milliseconds(0));
      } catch (const NetworkLineError& error) {
        if (codec_.OwedAnswers() > kMostOwedAnswers) {
          throw;
        }
        // The connection is failing: the next Receive reports it as gone.
      }
      if (data_.empty() && (Clock::now() >= deadline || protocol_bytes >= kProtocolBytesPerRead)) {
        return {ReadStatus::kTimedOut, 0, protocol_bytes};
      }
    }
    const auto count = std::min(data_.size(), static_cast<std::size_t>(capacity));
    std::memcpy(buffer, data_.data(), count);
    data_.erase(0, count);
    return {ReadStatus::kData, static_cast<int>(count), protocol_bytes};
  }

  void Interrupt() override { connection_.socket->Interrupt(); }
  int WaitHandle() const override { return connection_.socket->WaitHandle(); }

  bool AllAnswered() const { return negotiation_.AllAnswered(); }

  std::vector<std::string> Notes() const override { return notes_; }

 private:
  void Queue(const std::string& bytes) { pending_ += bytes; }

  // Whatever the server left to be read on a failing connection, searched for a refusal.
  std::optional<std::string> LastWords() {
    std::string ignored;
    for (int reads = 0; reads < 16; ++reads) {
      std::uint8_t raw[512];
      const ReadResult got =
          connection_.socket->Receive(raw, sizeof raw, std::chrono::milliseconds(50));
      if (got.status != ReadStatus::kData) {
        break;
      }
      codec_.Receive(raw, static_cast<std::size_t>(got.bytes), ignored);
      words_.Saw(ignored.data(), ignored.size());
      ignored.clear();
    }
    return words_.Refusal();
  }

  // Sends the negotiation answers owed, once what went before them has gone: until then they
  // stay with the codec, where a repeated request adds nothing.
  void SendAnswers(std::chrono::milliseconds timeout) {
    if (Flush(timeout) && codec_.OwedAnswers() > 0) {
      Queue(codec_.TakeAnswers());
      Flush(timeout);
    }
    if (codec_.OwedAnswers() > kMostOwedAnswers) {
      throw NetworkLineError(
          "the server keeps sending Telnet requests without reading the answers (" +
          std::to_string(codec_.OwedAnswers()) + " owed): is this an RFC 2217 server?");
    }
  }

  // Sends what is queued (negotiation answers, the rest of an escaped byte); true once all went.
  bool Flush(std::chrono::milliseconds timeout) {
    if (!pending_.empty()) {
      const int sent =
          connection_.socket->Send(pending_.data(), static_cast<int>(pending_.size()), timeout);
      pending_.erase(0, static_cast<std::size_t>(sent));
    }
    return pending_.empty();
  }

  Connection connection_;
  TelnetCodec codec_;
  ComPortNegotiation negotiation_;
  std::string pending_;  // bytes owed to the server, in order
  std::string data_;     // the display's bytes received but not yet read
  std::vector<std::string> notes_;
  ClosingWords words_;  // what the server said last, should it close the connection
};

}  // namespace

std::unique_ptr<ClockLine> MakeRfc2217Line(Connection connection,
                                           std::chrono::milliseconds answer_time,
                                           std::chrono::milliseconds optional_grace,
                                           bool* all_answered, OpenCancel* cancel) {
  auto line = std::make_unique<Rfc2217Line>(std::move(connection));
  line->Negotiate(answer_time, optional_grace, cancel);
  if (all_answered != nullptr) {
    *all_answered = line->AllAnswered();
  }
  return line;
}

}  // namespace varnel
