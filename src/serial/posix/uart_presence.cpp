// Whether a UART is behind a serial port, as the kernel's serial core reports it.
//
// The 8250 driver registers its ports (ttyS0-3, often up to 31) whether or not a chip answers
// at their addresses. Such a port opens without error; the kernel only marks it as in I/O error
// and fails the line calls that follow. The serial core publishes the UART type it found for
// each of its ports as the sysfs attribute `type`: 0 (PORT_UNKNOWN) means no UART. Reading it
// needs no permission on the device and does not open it. Drivers outside the serial core
// (pseudo-terminals, USB adapters, CDC-ACM) have no such attribute and are never phantoms;
// TIOCGSERIAL would be no better there, since CDC-ACM answers it with type 0 for a working port.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "serial/port_presence.h"
#include "serial/posix/device_views.h"

namespace varnel {

namespace {

// The name of the class a sysfs device belongs to ("tty"), or empty.
std::string ClassOf(const std::string& device_dir) {
  char link[256];
  const ssize_t length = readlink((device_dir + "/subsystem").c_str(), link, sizeof link);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) {
    return {};
  }
  const std::string target(link, static_cast<std::size_t>(length));
  return target.substr(target.rfind('/') + 1);
}

}  // namespace

bool HasNoUart(const std::string& device_path, const DeviceViews& views) {
  struct stat device {};
  if (stat(device_path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
    return false;
  }
  const std::string dir = views.sysfs + "/dev/char/" + std::to_string(major(device.st_rdev)) + ":" +
                          std::to_string(minor(device.st_rdev));
  // Other kinds of device may have a `type` of their own; only a terminal's tells the UART.
  if (ClassOf(dir) != "tty") {
    return false;
  }
  return IsPlaceholderUart(dir);
}

bool IsPlaceholderUart(const std::string& tty_dir) {
  // Exactly "0": anything else (a type, nothing, something unexpected) leaves the port to the
  // open, which reports what is wrong with it.
  return FirstLineOf(tty_dir + "/type") == "0";
}

std::string FirstLineOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  char text[256];
  const ssize_t got = read(fd, text, sizeof text);
  close(fd);
  if (got <= 0) {
    return {};
  }
  const std::string whole(text, static_cast<std::size_t>(got));
  return whole.substr(0, whole.find('\n'));
}

bool HasNoUart(const std::string& device_path) { return HasNoUart(device_path, DeviceViews{}); }

}  // namespace varnel
