// cpp-httplib with this face's limits on a request's first line and on each header line (the
// library's defaults allow 8 KiB each), and with poll rather than select: a sync with a thousand
// displays holds descriptors beyond select's 1024. Every file of the face includes the library
// through here.
#pragma once

#define CPPHTTPLIB_USE_POLL
#define CPPHTTPLIB_REQUEST_URI_MAX_LENGTH 2048
#define CPPHTTPLIB_HEADER_MAX_LENGTH 4096
#define CPPHTTPLIB_LISTEN_BACKLOG 64
#include <httplib.h>
