#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sync/faces/status_channel.h"

namespace varnel::sync {

namespace {

// A reply not read within this much is the client's loss: it is dropped.
constexpr std::size_t kLargestPendingReply = std::size_t{4} * 1024 * 1024;
// One request per client per this: a client that floods waits for its answers, and all of them
// together cost the PC at most kMostStatusClients times this rate.
constexpr std::chrono::milliseconds kRequestSpacing{50};
// At the descriptor limit with no spare to take a client in and turn it away, the listener is
// left alone this long: the client waits in the backlog (its own time-out ends it) while the
// service takes no core for it.
constexpr std::chrono::milliseconds kListenerRest{500};
// How often a client whose connect the backlog holds up tries again, within its time-out.
constexpr std::chrono::milliseconds kConnectRetry{20};

std::string ErrnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);  // NOLINT(concurrency-mt-unsafe)
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw std::runtime_error(path + ": too long a path for a socket");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) {
      (void)close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

// Connects within `give_up`: a sync that has stopped taking clients (stopped, at its descriptor
// limit) fills its backlog, and a blocking connect would then wait with no end.
Fd Connect(const std::string& path, std::chrono::steady_clock::time_point give_up) {
  const sockaddr_un address = AddressOf(path);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    throw std::runtime_error(ErrnoText("socket"));
  }
  for (;;) {
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return fd;
    }
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) {
      throw NoSyncRunning("no sync is running (" + path + ")");
    }
    if (errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(ErrnoText(path));
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      throw std::runtime_error(path + ": the sync did not answer in time");
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
}

}  // namespace

std::string DefaultStatusChannel() { return "/run/varnel-clock/sync.sock"; }

struct StatusServer::State {
  struct Client {
    Fd fd;
    StatusPeer peer;
    std::string in;
    std::string out;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point next_request;
    bool closing = false;  // sends what it has, then goes

    bool HasRequest() const { return !closing && in.find('\n') != std::string::npos; }
  };

  std::string path;
  Handler handler;
  Fd lock;  // held while this sync serves `path`: see Claim
  Fd listener;
  Fd wake_read;
  Fd wake_write;
  Fd spare;  // kept for the moment the descriptors run out, to turn a client away
  uid_t owner = 0;
  std::list<Client> clients;
  std::chrono::steady_clock::time_point listener_rests_until;
  std::thread thread;

  void ServeUntilStopped();
  void Serve();
  void Accept(std::chrono::steady_clock::time_point now);
  void TurnAwayAtLimit(std::chrono::steady_clock::time_point now);
  StatusCrowd CrowdFor(const StatusPeer& peer) const;
  void Receive(Client& client);
  void ServeRequest(Client& client, std::chrono::steady_clock::time_point now);
  void Answer(Client& client, const std::string& reply);
};

namespace {

// Claims `path` for this sync: an exclusive lock on a file beside it, taken before the socket is
// looked at. A sync that holds the lock serves there, so a socket found by one that gets it was
// left by a sync that crashed, and is replaced; the lock ends with the process, however it ends.
// (A check by connecting, then a bind, would let two syncs both start: one's bind can come
// between the other's check and its removal of the socket it judged stale.) The file is removed
// at the end, so a lock is only held on the file the name still gives.
Fd Claim(const std::string& lock_path, const std::string& path) {
  for (;;) {
    Fd lock(open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (lock.get() < 0) {
      throw std::runtime_error(ErrnoText(lock_path));
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        throw StatusChannelBusy("another sync is running on " + path);
      }
      throw std::runtime_error(ErrnoText(lock_path));
    }
    struct stat held {};
    struct stat named {};
    if (fstat(lock.get(), &held) == 0 && lstat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return lock;
    }
    // Removed by the sync that held it as it ended: the next open makes a new one.
  }
}

// Binds `path`, replacing a socket left there (the caller holds the claim); never anything that
// is not a socket.
Fd Bind(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  struct stat found {};
  if (lstat(path.c_str(), &found) == 0) {
    if (!S_ISSOCK(found.st_mode)) {
      throw std::runtime_error(path + ": exists and is not a socket");
    }
    (void)unlink(path.c_str());  // stale
  }
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) {
    throw std::runtime_error(ErrnoText("socket"));
  }
  // Anyone may connect and read; who may ask for a set is decided per request.
  const mode_t old_mask = umask(0);
  const int bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0) {
    if (errno == EADDRINUSE) {
      throw StatusChannelBusy("another sync is running on " + path);
    }
    throw std::runtime_error(ErrnoText(path));
  }
  (void)chmod(path.c_str(), 0666);
  if (listen(fd.get(), 64) != 0) {
    throw std::runtime_error(ErrnoText(path));
  }
  return fd;
}

Fd OpenSpare() { return Fd(open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

StatusServer::StatusServer(const std::string& path, Handler handler)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->handler = std::move(handler);
  state_->lock = Claim(path + ".lock", path);
  state_->listener = Bind(path);
  state_->spare = OpenSpare();
  state_->owner = geteuid();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(ErrnoText("pipe"));
  }
  state_->wake_read = Fd(pipe_fds[0]);
  state_->wake_write = Fd(pipe_fds[1]);
  state_->thread = std::thread([state = state_.get()] { state->ServeUntilStopped(); });
}

StatusServer::~StatusServer() {
  const char stop = 's';
  (void)!write(state_->wake_write.get(), &stop, 1);
  state_->thread.join();
  (void)unlink(state_->path.c_str());
  (void)unlink((state_->path + ".lock").c_str());  // before the lock goes, with the state
}

StatusCrowd StatusServer::State::CrowdFor(const StatusPeer& peer) const {
  StatusCrowd crowd;
  for (const Client& client : clients) {
    if (client.closing) {
      continue;  // on its way out
    }
    ++crowd.all;
    crowd.readers += client.peer.may_write ? 0 : 1;
    crowd.same_user += client.peer.uid == peer.uid ? 1 : 0;
  }
  return crowd;
}

void StatusServer::State::Accept(std::chrono::steady_clock::time_point now) {
  for (;;) {
    Fd fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        TurnAwayAtLimit(now);
      }
      return;
    }
    Client client;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      client.peer.pid = credentials.pid;
      client.peer.uid = credentials.uid;
      client.peer.may_write = credentials.uid == 0 || credentials.uid == owner;
    }
    client.fd = std::move(fd);
    client.deadline = now + kStatusClientTimeOut;
    const std::string refused = TurnedAway(client.peer, CrowdFor(client.peer));
    clients.push_back(std::move(client));
    if (!refused.empty()) {
      clients.back().out = StatusErrorReply(refused) + "\n";
      clients.back().closing = true;
    }
  }
}

// The listener stays readable while a client waits that cannot be taken in: the spare descriptor
// makes room to take it and tell it why it is not served; with none, the listener rests.
void StatusServer::State::TurnAwayAtLimit(std::chrono::steady_clock::time_point now) {
  spare.Reset();
  bool turned_away = false;
  {
    const Fd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client.get() >= 0) {
      const std::string line = StatusErrorReply("too many open files") + "\n";
      (void)!send(client.get(), line.data(), line.size(), MSG_NOSIGNAL);
      turned_away = true;
    }
  }
  spare = OpenSpare();
  if (!turned_away || spare.get() < 0) {
    listener_rests_until = now + kListenerRest;  // another thread took the room
  }
}

void StatusServer::State::Answer(Client& client, const std::string& reply) {
  client.out += reply;
  client.out += '\n';
  if (client.out.size() > kLargestPendingReply) {
    client.fd.Reset();  // reads nothing: dropped
  }
}

void StatusServer::State::Receive(Client& client) {
  char buffer[512];
  const ssize_t n = read(client.fd.get(), buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    client.fd.Reset();
    return;
  }
  if (n < 0) {
    return;
  }
  client.in.append(buffer, static_cast<std::size_t>(n));
  if (!client.HasRequest() && client.in.size() > kLongestStatusRequest) {
    Answer(client, StatusErrorReply("request too long"));
    client.closing = true;
    client.in.clear();
  }
}

void StatusServer::State::ServeRequest(Client& client, std::chrono::steady_clock::time_point now) {
  const std::size_t end = client.in.find('\n');
  std::string request = client.in.substr(0, end);
  client.in.erase(0, end + 1);
  if (!request.empty() && request.back() == '\r') {
    request.pop_back();
  }
  if (request.size() > kLongestStatusRequest) {
    Answer(client, StatusErrorReply("request too long"));
    client.closing = true;
    return;
  }
  std::string reply;
  try {
    reply = handler(request, client.peer);
  } catch (const std::exception& error) {
    // Its text may hold anything: the client learns only that this request failed.
    reply = StatusErrorReply("the request could not be answered");
  }
  Answer(client, reply);
  client.deadline = now + kStatusClientTimeOut;
  client.next_request = now + kRequestSpacing;
}

// Nothing that goes wrong on this thread (memory, a descriptor, a bug) may end the service: the
// clients of the moment are dropped and the channel serves on.
void StatusServer::State::ServeUntilStopped() {
  for (;;) {
    try {
      Serve();
      return;
    } catch (...) {  // NOLINT(bugprone-empty-catch): whatever it was, dropping the clients ends it
      clients.clear();
      std::this_thread::sleep_for(kListenerRest);
    }
  }
}

void StatusServer::State::Serve() {
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    fds.clear();
    fds.push_back({wake_read.get(), POLLIN, 0});
    const bool listening = now >= listener_rests_until;
    fds.push_back({listener.get(), static_cast<short>(listening ? POLLIN : 0), 0});
    auto next_deadline = listening ? now + kStatusClientTimeOut : listener_rests_until;
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->fd.get() >= 0 && now >= it->deadline && !it->closing && !it->HasRequest()) {
        Answer(*it, StatusErrorReply("timed out"));
        it->closing = true;
        it->deadline = now + kStatusClientTimeOut;
      } else if (it->fd.get() >= 0 && now >= it->deadline) {
        it->fd.Reset();
      }
      if (it->fd.get() < 0 || (it->closing && it->out.empty())) {
        it = clients.erase(it);
        continue;
      }
      // The next request waits until the last reply is out: a client that asks and never reads
      // holds one reply here, and the socket's buffer, at most.
      const bool answered = it->out.empty();
      if (answered && it->HasRequest() && now >= it->next_request) {
        ServeRequest(*it, now);
      }
      next_deadline = std::min(next_deadline, it->deadline);
      if (it->HasRequest() && it->out.empty()) {
        next_deadline = std::min(next_deadline, it->next_request);
      }
      const bool reading = !it->closing && !it->HasRequest();
      const short events =
          static_cast<short>((reading ? POLLIN : 0) | (it->out.empty() ? 0 : POLLOUT));
      fds.push_back({it->fd.get(), events, 0});
      ++it;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - now);
    const int ready =
        poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait.count(), 0) + 1));
    if (ready < 0) {
      continue;
    }
    if (fds[0].revents != 0) {
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      Accept(std::chrono::steady_clock::now());
    }
    std::size_t i = 2;
    for (Client& client : clients) {
      if (i >= fds.size() || client.fd.get() != fds[i].fd) {
        break;  // accepted during this turn: looked at in the next
      }
      const short revents = fds[i++].revents;
      if ((revents & (POLLERR | POLLNVAL)) != 0) {
        client.fd.Reset();
        continue;
      }
      if ((revents & POLLOUT) != 0) {
        const ssize_t n = send(client.fd.get(), client.out.data(), client.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
          client.out.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN) {
          client.fd.Reset();
          continue;
        }
      }
      if ((revents & (POLLIN | POLLHUP)) != 0) {
        Receive(client);
      }
    }
  }
}

std::string AskSync(const std::string& path, const std::string& request,
                    std::chrono::milliseconds time_out) {
  const auto deadline = std::chrono::steady_clock::now() + time_out;
  const Fd fd = Connect(path, deadline);
  const std::string line = request + "\n";
  // A new socket's buffer takes a request whole. A sync at its descriptor limit answers and
  // closes before it reads: the request then fails, but the sync's reason waits to be read.
  const ssize_t sent = send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL);
  const int send_error = sent < 0 ? errno : 0;
  const bool closed_first = send_error == EPIPE || send_error == ECONNRESET;
  if (sent != static_cast<ssize_t>(line.size()) && !closed_first) {
    throw std::runtime_error(ErrnoText(path));
  }
  std::string reply;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd.get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error(path + ": the sync did not answer in time");
    }
    char buffer[4096];
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n <= 0 && closed_first) {
      errno = send_error;
      throw std::runtime_error(ErrnoText(path));
    }
    if (n <= 0) {
      throw std::runtime_error(path + ": the sync closed the channel");
    }
    reply.append(buffer, static_cast<std::size_t>(n));
    if (TakeLine(&reply)) {
      return reply;
    }
  }
}

}  // namespace varnel::sync
