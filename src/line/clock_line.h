// A display's line as the command-line program and the sync service use it: synchronous, with
// time-outs, and the same whether the display hangs on a serial port of this PC or behind a
// serial device server on the network. The window does not use this: it keeps its event-driven
// ComPort (serial/serial_port.h).
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/serial_error.h"

namespace varnel {

class OpenCancel;  // line/open_cancel.h

// Where a display is reached, as the user writes it:
//   COM1..COM16          the window's port names (any COMn on Windows, opened as \\.\COMn)
//   /dev/...             any device path (Linux)
//   tcp://host:port      raw bytes to a device server's "TCP server" port (ser2net "tcp")
//   rfc2217://host:port  Telnet COM-PORT-OPTION (ser2net "telnet(rfc2217)")
struct LineAddress {
  enum class Kind { kSerial, kTcp, kRfc2217 };
  Kind kind = Kind::kSerial;
  std::string text;    // as the user wrote it, for messages
  std::string device;  // kSerial: the device path to open ("/dev/ttyUSB0", "\\.\COM3")
  std::string host;    // kTcp, kRfc2217
  int port = 0;        // kTcp, kRfc2217: 1..65535
};

// Thrown by ParseLineAddress for text that names no line; the message says what is wrong.
class BadLineAddress : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Thrown when a network line cannot be reached or fails ("host:port: Connection refused").
// Serial lines throw SerialError with the window's texts and codes; both are LineErrors.
class NetworkLineError : public LineError {
 public:
  using LineError::LineError;
};

LineAddress ParseLineAddress(const std::string& text);

// What the line `address` reaches, so that two addresses naming the same line compare equal: a
// local device that is there by its device (Linux: a by-id link, COM5 and /dev/ttyUSB0 are one),
// one that is not by its path without repeated slashes or "." steps (Windows: COMn and \\.\COMn
// in capitals), a network line by its host in lower case and its port, whatever the scheme.
std::string PortIdentity(const LineAddress& address);

enum class ReadStatus {
  kData,         // `bytes` > 0 were read
  kTimedOut,     // nothing arrived in time
  kInterrupted,  // Interrupt() was called
  kGone,         // the device was unplugged or the peer closed the connection: reopen to go on
};

struct ReadResult {
  ReadStatus status = ReadStatus::kTimedOut;
  int bytes = 0;
  // Bytes of the line's own protocol (Telnet commands) taken off the network meanwhile. They
  // cost as much to read as the display's: a read-rate cap counts them too. A line that takes
  // only these for a while returns kTimedOut early, so its caller gets to count them.
  int protocol_bytes = 0;
};

class ClockLine {
 public:
  // Releases the line and leaves it as it was found (control lines low on a serial port).
  virtual ~ClockLine() = default;

  // Hands up to `count` bytes to the line, waiting at most `timeout` for room; returns how many
  // went. A zero time-out writes what the line takes at once and never waits. Throws on failure.
  virtual int Write(const void* data, int count, std::chrono::milliseconds timeout) = 0;

  // Waits up to `timeout` for received bytes and reads up to `capacity` of them. With a zero
  // time-out, bytes already waiting are read at the cost of one system call.
  virtual ReadResult Read(void* buffer, int capacity, std::chrono::milliseconds timeout) = 0;

  // Any thread: makes a Read in progress return kInterrupted (or the next Read, if none is).
  virtual void Interrupt() = 0;

  // A descriptor that polls readable when a Read would not wait (data, a hang-up), for one loop
  // to wait on many lines; -1 for a line that has none (then only its own Read waits).
  virtual int WaitHandle() const { return -1; }

  // What the open found worth telling once (an RFC 2217 server that did not acknowledge the
  // DTR/RTS request, say). Empty for most lines.
  virtual std::vector<std::string> Notes() const { return {}; }
};

// Opens the line exclusively with the display's settings: 9600 baud, 8N1, no flow control, DTR
// and RTS off (asked of the server for RFC 2217). All or nothing; throws a LineError
// (SerialError or NetworkLineError). `cancel` gives up an open that waits on the network; a
// serial open does not wait.
std::unique_ptr<ClockLine> OpenClockLine(const LineAddress& address, OpenCancel* cancel = nullptr);

}  // namespace varnel
