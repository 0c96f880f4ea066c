// The engine seen over HTTP, read-only: GET / (the status page), /metrics (the Prometheus text
// format, as the metrics file), /api/v1/status (the status channel's "status" reply). Every
// answer is built from a snapshot of the scheduler's records taken at the request, so neither
// the scheduler nor the displays' timing ever waits on an HTTP client.
//
// Built on cpp-httplib, taken as Debian's single header: a maintained server that parses the
// requests, header-only so the 32-bit Windows program stays free of any DLL beyond the system's
// (ws2_32) without a cross-built C library. Its blocking model (a worker per connection) is
// bounded here: a few workers, a short queue beyond which connections are closed, a read cap per
// request and a deadline per connection, so idle or slow clients cannot hold the face.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "sync/engine/scheduler.h"
#include "sync/faces/http_listen.h"

namespace varnel::sync {

class HttpFace {
 public:
  // Listens at once; std::runtime_error when the address cannot be had (in use, not this
  // machine's). Serves on threads of its own until destroyed.
  HttpFace(const HttpListen& listen, const Scheduler& service, std::string version);
  // Stops listening, ends every connection and joins its threads.
  ~HttpFace();
  HttpFace(const HttpFace&) = delete;
  HttpFace& operator=(const HttpFace&) = delete;

  class Server;

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
};

}  // namespace varnel::sync
