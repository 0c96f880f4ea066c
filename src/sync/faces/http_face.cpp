#include "sync/faces/http_face.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sync/faces/http_host_check.h"
#include "sync/faces/http_httplib.h"
#include "sync/faces/http_page_assets.h"
#include "sync/faces/http_status_page.h"
#include "sync/faces/metrics_text.h"
#include "sync/faces/status_protocol.h"

namespace varnel::sync {

namespace {

// Enough for a monitoring site's scrapers and a few pages; each holds a worker only while its
// connection lasts.
constexpr std::size_t kWorkers = 8;
// Accepted connections waiting for a worker; any beyond are closed at once.
constexpr std::size_t kWaiting = 32;
// However slowly a client sends or reads, its connection ends after this.
constexpr std::chrono::seconds kConnectionLife{30};
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kKeepAliveRequests = 20;
// A GET of this face is a request line and a few headers; more is not a client of it.
constexpr std::size_t kRequestBytes = 16 * 1024;

constexpr const char* kPolicy =
    "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Set on the accepting thread while it closes a connection that found the queue full.
thread_local bool refusing = false;

using Clock = std::chrono::steady_clock;

// The connections being served, each with its deadline. A connection past it is shut down (its
// worker's blocked read or write then ends); the lock keeps that from reaching a socket number
// that its worker has closed and the system has given to something else.
class Connections {
 public:
  void Add(socket_t sock) {
    const std::lock_guard<std::mutex> lock(mutex_);
    deadlines_[sock] = Clock::now() + kConnectionLife;
  }
  // Before the socket is closed.
  void Remove(socket_t sock) {
    const std::lock_guard<std::mutex> lock(mutex_);
    deadlines_.erase(sock);
  }
  void EndOverdue() {
    const Clock::time_point now = Clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [sock, deadline] : deadlines_) {
      if (deadline < now) {
        httplib::detail::shutdown_socket(sock);
        deadline = Clock::time_point::max();  // once
      }
    }
  }

 private:
  std::mutex mutex_;
  std::map<socket_t, Clock::time_point> deadlines_;
};

// A fixed set of workers and a bounded queue of connections. The accepting thread calls enqueue
// and on_idle; neither ever waits for a worker.
class BoundedWorkers final : public httplib::TaskQueue {
 public:
  explicit BoundedWorkers(Connections& connections) : connections_(connections) {
    for (std::size_t i = 0; i < kWorkers; ++i) {
      threads_.emplace_back([this] { Work(); });
    }
  }
  ~BoundedWorkers() override { shutdown(); }
  BoundedWorkers(const BoundedWorkers&) = delete;
  BoundedWorkers& operator=(const BoundedWorkers&) = delete;

  void enqueue(std::function<void()> job) override {
    connections_.EndOverdue();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.size() < kWaiting) {
        jobs_.push_back(std::move(job));
        wake_.notify_one();
        return;
      }
    }
    refusing = true;
    job();  // closes the connection unserved (Server::process_and_close_socket)
    refusing = false;
  }

  void shutdown() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) {
        thread.join();
      }
    }
  }

  void on_idle() override { connections_.EndOverdue(); }

 private:
  // Until stopped and the queue is empty: a queued connection is still closed by its job.
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) {
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  Connections& connections_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// A connection's stream that refuses to read more than kRequestBytes for one request: the
// library bounds each header line but neither their number nor a line's growth before its end.
class CappedStream final : public httplib::Stream {
 public:
  explicit CappedStream(socket_t sock)
      : inner_(sock, kReadTimeoutSeconds, 0, kWriteTimeoutSeconds, 0) {}
  bool is_readable() const override { return inner_.is_readable(); }
  bool is_writable() const override { return inner_.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (left_ == 0) {
      return -1;
    }
    const ssize_t n = inner_.read(ptr, std::min(size, left_));
    if (n > 0) {
      left_ -= static_cast<std::size_t>(n);
    }
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override { return inner_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    inner_.get_remote_ip_and_port(ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    inner_.get_local_ip_and_port(ip, port);
  }
  socket_t socket() const override { return inner_.socket(); }

 private:
  httplib::detail::SocketStream inner_;
  std::size_t left_ = kRequestBytes;
};

}  // namespace

class HttpFace::Server final : public httplib::Server {
 public:
  Server() {
    new_task_queue = [this] { return new BoundedWorkers(connections_); };
  }

  // Ends the keep-alive loops of the connections being served, then the accepting loop.
  void Halt() {
    running_ = INVALID_SOCKET;
    stop();
  }

 private:
  // The library's own, but with the stream capped, a deadline per connection, and a refused
  // connection closed unserved.
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (!refusing) {
      connections_.Add(sock);
      served = httplib::detail::process_server_socket_core(
          running_, sock, kKeepAliveRequests, kKeepAliveSeconds,
          [this, sock](bool close_connection, bool& connection_closed) {
            CappedStream stream(sock);
            return process_request(stream, close_connection, connection_closed, nullptr);
          });
      connections_.Remove(sock);
    }
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return served;
  }

  Connections connections_;
  // Anything but INVALID_SOCKET while serving: the library's keep-alive loop looks at it.
  std::atomic<socket_t> running_{0};
};

namespace {

void Reply(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

HttpFace::HttpFace(const HttpListen& listen, const Scheduler& service, std::string version)
    : server_(std::make_unique<Server>()) {
  Server& server = *server_;
  server.set_read_timeout(kReadTimeoutSeconds);
  server.set_write_timeout(kWriteTimeoutSeconds);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_payload_max_length(kRequestBytes);
  server.set_idle_interval(std::chrono::seconds(1));
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Content-Security-Policy", kPolicy},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});
  server.set_pre_routing_handler(
      [listen](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "GET" && request.method != "HEAD") {
          response.set_header("Allow", "GET, HEAD");
          response.set_header("Connection", "close");
          Reply(response, 405, "only GET and HEAD: this face changes nothing\n");
          return httplib::Server::HandlerResponse::Handled;
        }
        if (listen.loopback && (request.get_header_value_count("Host") != 1 ||
                                !HostAllowed(request.get_header_value("Host"), listen))) {
          Reply(response, 403, "this face answers requests for localhost only\n");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      Reply(response, response.status, response.status == 404 ? "not found\n" : "bad request\n");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
        Reply(response, 500, "internal error\n");
      });

  const Scheduler* records = &service;
  server.Get("/", [records, version](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        StatusPageHtml(records->Snapshot(), records->PcClockSynced(), version, PcClockNow()),
        "text/html; charset=utf-8");
  });
  server.Get("/metrics", [records, version](const httplib::Request&, httplib::Response& response) {
    response.set_content(MetricsText(records->Snapshot(), records->PcClockSynced(), version),
                         "text/plain; version=0.0.4; charset=utf-8");
  });
  server.Get("/api/v1/status", [records](const httplib::Request&, httplib::Response& response) {
    response.set_content(StatusJson(records->Snapshot(), false, records->PcClockSynced())
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
  });
  server.Get(R"(/status\.js)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kStatusPageScript, "text/javascript; charset=utf-8");
  });
  server.Get(R"(/icon\.svg)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kStatusPageIcon, "image/svg+xml");
  });
  server.Get(R"(/status\.css)", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kStatusPageStyle, "text/css; charset=utf-8");
  });

  const std::string where =
      listen.host.find(':') == std::string::npos ? listen.host : "[" + listen.host + "]";
  if (!server.bind_to_port(listen.host, listen.port)) {
    throw std::runtime_error("http: cannot listen on " + where + ":" + std::to_string(listen.port));
  }
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  // The library's stop ends only a loop that has begun: wait for it, so a stop right after the
  // start still ends it.
  while (!server.is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpFace::~HttpFace() {
  server_->Halt();
  thread_.join();
}

}  // namespace varnel::sync
