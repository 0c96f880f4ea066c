// The local channel through which a running sync is asked how its displays are doing: a UNIX
// stream socket on Linux, a named pipe on Windows. One request per line, one reply per line.
// The server runs on a thread of its own: a client that says nothing, sends garbage or reads
// nothing is dropped after a time-out or at a size limit, and never holds the scheduler.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace varnel::sync {

// Who is asking, as the system vouches for it.
struct StatusPeer {
  long long pid = -1;
  long long uid = -1;  // -1 where the system does not say (Windows)
  bool may_write = false;
  std::string Text() const;  // "pid 4242, uid 0" for the log
};

// Another sync serves this channel already (it keeps running; this one does not start).
class StatusChannelBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No sync serves this channel.
class NoSyncRunning : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kLongestStatusRequest = 256;
inline constexpr std::chrono::seconds kStatusClientTimeOut{5};
inline constexpr std::size_t kMostStatusClients = 256;
// Of those, this many are kept for root and the sync's own user (who may ask for a set), and any
// other user holds at most kMostStatusClientsPerUser: one who opens connections and says nothing
// shuts out neither those who may act nor the other users who only look.
inline constexpr std::size_t kStatusClientsKeptForWriters = 32;
inline constexpr std::size_t kMostStatusClientsPerUser = 32;

// Who is connected already, as a newcomer is let in or turned away.
struct StatusCrowd {
  std::size_t all = 0;
  std::size_t readers = 0;    // clients who may not ask for a set
  std::size_t same_user = 0;  // clients of the newcomer's user (where the system says who)
};

// Why a new client from `peer` is turned away ("too many clients"); empty: it is let in.
std::string TurnedAway(const StatusPeer& peer, const StatusCrowd& crowd);

// The reply that tells a client it is not served, with why (a text of the channel's own, which
// needs no escape).
std::string StatusErrorReply(const std::string& why);

// "/run/varnel-clock/sync.sock", "\\.\pipe\varnel-clock-sync".
std::string DefaultStatusChannel();

class StatusServer {
 public:
  using Handler = std::function<std::string(const std::string& request, const StatusPeer& peer)>;
  // Throws StatusChannelBusy when a sync answers there already, std::runtime_error when the
  // channel cannot be made. A stale socket left by a sync that crashed is replaced. Whatever
  // the handler throws is answered as an error; the channel serves on.
  StatusServer(const std::string& path, Handler handler);
  ~StatusServer();  // stops serving and removes the socket
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Whether `text` holds a whole line; if so, cuts it to that line (without its end).
bool TakeLine(std::string* text);

// One request and its reply (without the line end), the connect included in `time_out`. Throws
// NoSyncRunning when nothing serves `path`, std::runtime_error when the sync does not answer in
// time.
std::string AskSync(const std::string& path, const std::string& request,
                    std::chrono::milliseconds time_out = std::chrono::seconds(3));

}  // namespace varnel::sync
