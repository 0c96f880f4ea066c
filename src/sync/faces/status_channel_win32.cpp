// The status channel on Windows: a named pipe. Its security descriptor lets SYSTEM,
// administrators and the service's own account (LocalService) do anything, and local users
// connect, read and send requests; it rejects remote clients, and no user but those may create
// an instance of it (the pipe cannot be squatted). Who may ask for a set is decided per request
// from the client's token, as the socket's owner is on Linux. One thread per client (at most
// kMostStatusClients), each waiting with a time-out, so a silent client holds only itself.
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "sync/faces/status_channel.h"

namespace varnel::sync {

namespace {

// SYSTEM, administrators, LocalService: all; authenticated users: read, write data (not create
// an instance, which FILE_APPEND_DATA is on a pipe); network users: nothing.
constexpr const wchar_t* kPipeSddl =
    L"D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;LS)(A;;0x12008b;;;AU)";
constexpr DWORD kBufferBytes = 64 * 1024;

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

std::string LastErrorText(const std::string& what) {
  return what + ": Windows error " + std::to_string(GetLastError());
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Waits for an overlapped operation, at most `ms`; cancels it when the time is up or `stop` is
// set. The bytes moved, or -1.
long long Finish(HANDLE pipe, OVERLAPPED& o, BOOL started, HANDLE stop, DWORD ms) {
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    return -1;
  }
  const HANDLE waits[2] = {o.hEvent, stop};
  const DWORD which = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, ms);
  DWORD moved = 0;
  if (which != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &o);
    GetOverlappedResult(pipe, &o, &moved, TRUE);
    return -1;
  }
  return GetOverlappedResult(pipe, &o, &moved, FALSE) ? static_cast<long long>(moved) : -1;
}

bool WriteAll(HANDLE pipe, const std::string& text, HANDLE stop) {
  OVERLAPPED o{};
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  o.hEvent = event.h;
  const BOOL started = WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr, &o);
  const DWORD ms = static_cast<DWORD>(kStatusClientTimeOut.count() * 1000);
  return Finish(pipe, o, started, stop, ms) == static_cast<long long>(text.size());
}

// Whether the client's token is SYSTEM, LocalService or in Administrators.
bool ClientMayWrite(HANDLE pipe) {
  if (!ImpersonateNamedPipeClient(pipe)) {
    return false;
  }
  HANDLE token = nullptr;
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
  RevertToSelf();
  if (!opened) {
    return false;
  }
  Handle owned(token);
  bool allowed = false;
  for (const WELL_KNOWN_SID_TYPE type :
       {WinLocalSystemSid, WinLocalServiceSid, WinBuiltinAdministratorsSid}) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    BOOL member = FALSE;
    if (CreateWellKnownSid(type, nullptr, sid, &size) &&
        CheckTokenMembership(token, sid, &member) && member) {
      allowed = true;
    }
  }
  return allowed;
}

}  // namespace

std::string DefaultStatusChannel() { return R"(\\.\pipe\varnel-clock-sync)"; }

struct StatusServer::State {
  std::string path;
  std::wstring wide_path;
  Handler handler;
  Handle stop{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  HANDLE first = nullptr;       // the first instance, made in the constructor
  std::atomic<int> clients{0};  // each served on a thread of its own, which ends by itself
  std::atomic<int> readers{0};  // of those, the clients who may not ask for a set
  std::thread listener;

  HANDLE NewInstance(bool first_instance) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                       (first_instance ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(wide_path.c_str(), mode,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, kBufferBytes, kBufferBytes, 0, &attributes);
  }
  void ListenUntilStopped();
  void Listen();
  void Hand(HANDLE pipe);
  void Serve(HANDLE pipe);
  void Converse(HANDLE pipe, const StatusPeer& peer);
  std::string Reply(const std::string& request, const StatusPeer& peer);
};

namespace {

void TurnAway(HANDLE pipe, const std::string& why, HANDLE stop) {
  WriteAll(pipe, StatusErrorReply(why) + "\n", stop);
  FlushFileBuffers(pipe);
  DisconnectNamedPipe(pipe);
}

}  // namespace

StatusServer::StatusServer(const std::string& path, Handler handler)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->wide_path = Wide(path);
  state_->handler = std::move(handler);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSddl, SDDL_REVISION_1,
                                                            &state_->descriptor, nullptr)) {
    throw std::runtime_error(LastErrorText(path + ": security descriptor"));
  }
  // The first instance flag refuses a name already served; Wine does not enforce it, so a sync
  // answering there is also looked for as a client would.
  {
    const Handle probe(CreateFileW(state_->wide_path.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (probe.h != INVALID_HANDLE_VALUE || GetLastError() == ERROR_PIPE_BUSY) {
      LocalFree(state_->descriptor);
      throw StatusChannelBusy("another sync is running on " + path);
    }
  }
  state_->first = state_->NewInstance(true);
  if (state_->first == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    LocalFree(state_->descriptor);
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
      throw StatusChannelBusy("another sync is running on " + path);
    }
    throw std::runtime_error(path + ": Windows error " + std::to_string(error));
  }
  state_->listener = std::thread([state = state_.get()] { state->ListenUntilStopped(); });
}

StatusServer::~StatusServer() {
  SetEvent(state_->stop.h);
  state_->listener.join();
  while (state_->clients > 0) {  // each sees the stop event at once
    Sleep(10);
  }
  LocalFree(state_->descriptor);
}

// Nothing that goes wrong on the listener's thread may end the service: it listens again.
void StatusServer::State::ListenUntilStopped() {
  for (;;) {
    try {
      Listen();
      return;
    } catch (...) {  // NOLINT(bugprone-empty-catch): a new instance is made on the next turn
      first = INVALID_HANDLE_VALUE;
      if (WaitForSingleObject(stop.h, 1000) == WAIT_OBJECT_0) {
        return;
      }
    }
  }
}

void StatusServer::State::Listen() {
  HANDLE pipe = first;
  for (;;) {
    if (pipe == INVALID_HANDLE_VALUE) {
      if (WaitForSingleObject(stop.h, 1000) == WAIT_OBJECT_0) {
        return;
      }
      pipe = NewInstance(false);
      continue;
    }
    OVERLAPPED o{};
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    o.hEvent = event.h;
    const BOOL started = ConnectNamedPipe(pipe, &o);
    const bool connected = (!started && GetLastError() == ERROR_PIPE_CONNECTED) ||
                           Finish(pipe, o, started, stop.h, INFINITE) >= 0;
    if (WaitForSingleObject(stop.h, 0) == WAIT_OBJECT_0) {
      CloseHandle(pipe);
      return;
    }
    // The next instance is made before this one is closed or handed on: with no instance at all,
    // even for a moment, the name is gone and a client is told that no sync is running. (A client
    // that connects and closes at once fails the connect.)
    const HANDLE next = NewInstance(false);
    if (!connected) {
      CloseHandle(pipe);
      pipe = next;
      continue;
    }
    Hand(pipe);
    pipe = next;
  }
}

// Gives the connected `pipe` a thread of its own, or turns the client away.
void StatusServer::State::Hand(HANDLE pipe) {
  if (clients >= static_cast<int>(kMostStatusClients)) {
    TurnAway(pipe, "too many clients", stop.h);
    CloseHandle(pipe);
    return;
  }
  ++clients;
  try {
    std::thread([this, pipe] {
      Serve(pipe);
      --clients;
    }).detach();
  } catch (const std::system_error&) {
    --clients;
    TurnAway(pipe, "too many clients", stop.h);
    CloseHandle(pipe);
  }
}

// The client's thread: nothing may leave it, or the process would end.
void StatusServer::State::Serve(HANDLE pipe) {
  Handle owned(pipe);
  bool reader = false;
  try {
    StatusPeer peer;
    ULONG pid = 0;
    if (GetNamedPipeClientProcessId(pipe, &pid)) {
      peer.pid = pid;
    }
    peer.may_write = ClientMayWrite(pipe);
    // A reader counts itself in first, so that two coming at once cannot both take the last room.
    reader = !peer.may_write;
    const std::size_t readers_before = reader ? static_cast<std::size_t>(readers++) : 0;
    const StatusCrowd crowd{static_cast<std::size_t>(clients.load()) - 1, readers_before, 0};
    const std::string refused = TurnedAway(peer, crowd);
    if (refused.empty()) {
      Converse(pipe, peer);
    } else {
      TurnAway(pipe, refused, stop.h);
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): the client is dropped, the channel serves on
    DisconnectNamedPipe(pipe);
  }
  readers -= reader ? 1 : 0;
}

std::string StatusServer::State::Reply(const std::string& request, const StatusPeer& peer) {
  try {
    return handler(request, peer);
  } catch (const std::exception&) {
    // Its text may hold anything: the client learns only that this request failed.
    return StatusErrorReply("the request could not be answered");
  }
}

void StatusServer::State::Converse(HANDLE pipe, const StatusPeer& peer) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const DWORD ms = static_cast<DWORD>(kStatusClientTimeOut.count() * 1000);
  std::string in;
  for (;;) {
    char buffer[512];
    OVERLAPPED o{};
    o.hEvent = event.h;
    ResetEvent(event.h);
    const BOOL started = ReadFile(pipe, buffer, sizeof buffer, nullptr, &o);
    const long long n = Finish(pipe, o, started, stop.h, ms);
    if (n <= 0) {
      if (WaitForSingleObject(stop.h, 0) != WAIT_OBJECT_0 && GetLastError() != ERROR_BROKEN_PIPE) {
        WriteAll(pipe, StatusErrorReply("timed out") + "\n", stop.h);
      }
      break;
    }
    in.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    bool ok = true;
    while (ok && (end = in.find('\n')) != std::string::npos) {
      std::string request = in.substr(0, end);
      in.erase(0, end + 1);
      if (!request.empty() && request.back() == '\r') {
        request.pop_back();
      }
      ok = request.size() <= kLongestStatusRequest &&
           WriteAll(pipe, Reply(request, peer) + "\n", stop.h);
    }
    if (!ok || in.size() > kLongestStatusRequest) {
      WriteAll(pipe, StatusErrorReply("request too long") + "\n", stop.h);
      break;
    }
  }
  FlushFileBuffers(pipe);
  DisconnectNamedPipe(pipe);
}

std::string AskSync(const std::string& path, const std::string& request,
                    std::chrono::milliseconds time_out) {
  const std::wstring wide = Wide(path);
  const auto give_up = std::chrono::steady_clock::now() + time_out;
  Handle pipe;
  for (;;) {
    // Write data only: the pipe's descriptor gives users no more (GENERIC_WRITE would ask for
    // the right to make an instance too).
    pipe.h = CreateFileW(wide.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe.h != INVALID_HANDLE_VALUE) {
      break;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      throw NoSyncRunning("no sync is running (" + path + ")");
    }
    // Every instance is serving another client: wait for one to be free, as long as we may.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (error != ERROR_PIPE_BUSY || left.count() <= 0) {
      SetLastError(error);
      throw std::runtime_error(LastErrorText(path));
    }
    if (!WaitNamedPipeW(wide.c_str(), static_cast<DWORD>(left.count())) &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      throw NoSyncRunning("no sync is running (" + path + ")");
    }
  }
  if (!WriteAll(pipe.h, request + "\n", nullptr)) {
    throw std::runtime_error(LastErrorText(path));
  }
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string reply;
  for (;;) {
    char buffer[4096];
    OVERLAPPED o{};
    o.hEvent = event.h;
    ResetEvent(event.h);
    const BOOL started = ReadFile(pipe.h, buffer, sizeof buffer, nullptr, &o);
    const long long n = Finish(pipe.h, o, started, nullptr, static_cast<DWORD>(time_out.count()));
    if (n <= 0) {
      throw std::runtime_error(path + ": the sync did not answer in time");
    }
    reply.append(buffer, static_cast<std::size_t>(n));
    if (TakeLine(&reply)) {
      return reply;
    }
  }
}

}  // namespace varnel::sync
