#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

Fd Connect(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    throw std::runtime_error(ErrnoText("socket"));
  }
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) {
      throw NoSyncRunning("no sync is running (" + path + ")");
    }
    throw std::runtime_error(ErrnoText(path));
  }
  return fd;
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
  Fd listener;
  Fd wake_read;
  Fd wake_write;
  uid_t owner = 0;
  std::list<Client> clients;
  std::thread thread;

  void Serve();
  void Accept();
  void Receive(Client& client);
  void ServeRequest(Client& client, std::chrono::steady_clock::time_point now);
  void Answer(Client& client, const std::string& reply);
};

namespace {

// Binds `path`, replacing a socket no sync answers on (left by one that crashed); never anything
// that is not a socket.
Fd Bind(const std::string& path) {
  const sockaddr_un address = AddressOf(path);
  struct stat found {};
  if (lstat(path.c_str(), &found) == 0) {
    if (!S_ISSOCK(found.st_mode)) {
      throw std::runtime_error(path + ": exists and is not a socket");
    }
    try {
      (void)Connect(path);
      throw StatusChannelBusy("another sync is running on " + path);
    } catch (const NoSyncRunning&) {
      (void)unlink(path.c_str());  // stale
    }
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

}  // namespace

StatusServer::StatusServer(const std::string& path, Handler handler)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->handler = std::move(handler);
  state_->listener = Bind(path);
  state_->owner = geteuid();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(ErrnoText("pipe"));
  }
  state_->wake_read = Fd(pipe_fds[0]);
  state_->wake_write = Fd(pipe_fds[1]);
  state_->thread = std::thread([state = state_.get()] { state->Serve(); });
}

StatusServer::~StatusServer() {
  const char stop = 's';
  (void)!write(state_->wake_write.get(), &stop, 1);
  state_->thread.join();
  (void)unlink(state_->path.c_str());
}

void StatusServer::State::Accept() {
  for (;;) {
    Fd fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (fd.get() < 0) {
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
    client.deadline = std::chrono::steady_clock::now() + kStatusClientTimeOut;
    clients.push_back(std::move(client));
    if (clients.size() > kMostStatusClients) {
      Answer(clients.back(), R"({"version":1,"ok":false,"error":"too many clients"})");
      clients.back().closing = true;
    }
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
    Answer(client, R"({"version":1,"ok":false,"error":"request too long"})");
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
    Answer(client, R"({"version":1,"ok":false,"error":"request too long"})");
    client.closing = true;
    return;
  }
  Answer(client, handler(request, client.peer));
  client.deadline = now + kStatusClientTimeOut;
  client.next_request = now + kRequestSpacing;
}

void StatusServer::State::Serve() {
  std::vector<pollfd> fds;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    fds.clear();
    fds.push_back({wake_read.get(), POLLIN, 0});
    fds.push_back({listener.get(), POLLIN, 0});
    auto next_deadline = now + kStatusClientTimeOut;
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->fd.get() >= 0 && now >= it->deadline && !it->closing && !it->HasRequest()) {
        Answer(*it, R"({"version":1,"ok":false,"error":"timed out"})");
        it->closing = true;
        it->deadline = now + kStatusClientTimeOut;
      } else if (it->fd.get() >= 0 && now >= it->deadline) {
        it->fd.Reset();
      }
      if (it->fd.get() < 0 || (it->closing && it->out.empty())) {
        it = clients.erase(it);
        continue;
      }
      if (it->HasRequest() && now >= it->next_request) {
        ServeRequest(*it, now);
      }
      next_deadline = std::min(next_deadline, it->deadline);
      if (it->HasRequest()) {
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
      Accept();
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
  const Fd fd = Connect(path);
  const std::string line = request + "\n";
  if (send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error(ErrnoText(path));
  }
  const auto deadline = std::chrono::steady_clock::now() + time_out;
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
