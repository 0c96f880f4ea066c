// Errors of the serial port layer. The message always ends in " (win error code: N)", where N is
// a Windows error code on every system (on Linux the errno translated, see errno_to_win.h).
#pragma once

#include <stdexcept>
#include <string>

namespace varnel {

// The base of every failure of a display's line, whatever carries it: a serial port of this PC
// (SerialError) or a connection to a device server (NetworkLineError, line/clock_line.h). The
// message says what failed, without the line's name.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SerialError : public LineError {
 public:
  // `what_failed` is the step's text, e.g. "Unable to open com port".
  SerialError(const std::string& what_failed, unsigned long win_error_code);
  unsigned long Code() const noexcept { return code_; }

 private:
  unsigned long code_;
};

// A step that failed because the device has gone (a USB adapter pulled out, say), as opposed to
// one that the device refused. The message is the step's own.
class DeviceGoneError : public SerialError {
 public:
  using SerialError::SerialError;
};

// The step texts the window shows. Kept in one place: users and support quote them.
inline constexpr const char* kOpenFailed = "Unable to open com port";
inline constexpr const char* kSetupCommFailed = "SetupComm function failed";
inline constexpr const char* kSetCommStateFailed = "SetCommState function failed";
inline constexpr const char* kSetCommTimeoutsFailed = "SetCommTimeouts failed";
inline constexpr const char* kModemStatusFailed = "GetCommModemStatus function failed";
inline constexpr const char* kPurgeFailed = "PurgeComm function failed";
inline constexpr const char* kWriteFailed = "WriteFile function failed";
inline constexpr const char* kReadFailed = "ReadFile function failed";
inline constexpr const char* kInputCountFailed = "ClearCommError function failed";

// ERROR_TOO_MANY_OPEN_FILES: a limit of this program, not a fault of the port. The window's text
// gives the bare code; a program that opens many ports says what it means.
inline constexpr unsigned long kTooManyOpenFilesCode = 4;
inline constexpr const char* kTooManyOpenFilesText = "too many open files";

}  // namespace varnel
