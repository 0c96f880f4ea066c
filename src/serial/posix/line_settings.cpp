#include "serial/posix/line_settings.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "serial/posix/errno_to_win.h"
#include "serial/serial_error.h"

namespace varnel {

namespace {

struct BaudSpeed {
  int baud;
  speed_t speed;
};

constexpr BaudSpeed kBaudSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
};

bool SpeedOf(int baud_rate, speed_t* speed) {
  for (const BaudSpeed& entry : kBaudSpeeds) {
    if (entry.baud == baud_rate) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// A port without modem lines says so with one of these; that is no failure.
bool NoModemLines(int error_number) { return error_number == ENOTTY || error_number == EINVAL; }

}  // namespace

void ApplyLineSettings(int fd, int baud_rate) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    FailWithErrno(kSetCommStateFailed, errno);  // ENOTTY: not a serial device
  }
  speed_t speed = B0;
  if (!SpeedOf(baud_rate, &speed)) {
    FailWithErrno(kSetCommStateFailed, EINVAL);
  }
  // Binary: every byte passes unchanged, NUL and 0x80-0xFF included; no parity checking or
  // marking, no break or CR/LF handling, no XON/XOFF in either direction, no echo, no signals.
  settings.c_iflag = 0;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  // 8 data bits, 1 stop bit, no parity, no RTS/CTS; CLOCAL so the carrier line does not matter;
  // no HUPCL while the port is ours (DTR is held off anyway). The device gets its own settings,
  // HUPCL with them, back as it is released.
  settings.c_cflag = CS8 | CREAD | CLOCAL;
  if (cfsetospeed(&settings, speed) != 0 || cfsetispeed(&settings, speed) != 0) {
    FailWithErrno(kSetCommStateFailed, errno);
  }
  // The read time-outs live in the same settings: VMIN 0 and VTIME 0 make a read return at once
  // with what has arrived, so there is no separate time-out step that could fail on its own.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    FailWithErrno(kSetCommStateFailed, errno);
  }
}

void ClearDtrAndRts(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && !NoModemLines(errno)) {
    FailWithErrno(kSetCommStateFailed, errno);
  }
}

void CheckModemStatus(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0 && !NoModemLines(errno)) {
    FailWithErrno(kModemStatusFailed, errno);
  }
}

}  // namespace varnel
