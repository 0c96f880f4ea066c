// The Host check of a face bound to loopback: a page from elsewhere that rebinds its own name to
// 127.0.0.1 (DNS rebinding) reaches the port, but its requests name that page's host, not this
// machine's. Only the names a browser uses for this machine pass, each with the face's port.
#pragma once

#include <string>

#include "sync/faces/http_listen.h"

namespace varnel::sync {

// `host` is the request's Host header value. Always true when the face is not bound to loopback.
bool HostAllowed(const std::string& host, const HttpListen& listen);

}  // namespace varnel::sync
