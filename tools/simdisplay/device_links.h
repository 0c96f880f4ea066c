// Symbolic links that make the display's pty appear under a device name: /dev/ttyUSB0 for the
// Linux program (inside a private /dev), or a Wine prefix's dosdevices/comN for the Windows one.
// A link is only made where nothing is, and only a link made here is ever replaced or removed:
// a real device or file under that name is never touched.
#pragma once

#include <string>
#include <vector>

namespace varnel::simdisplay {

class DeviceLinks {
 public:
  explicit DeviceLinks(std::vector<std::string> paths);
  ~DeviceLinks();
  DeviceLinks(const DeviceLinks&) = delete;
  DeviceLinks& operator=(const DeviceLinks&) = delete;

  // Points every path at `target`; on the first refusal or failure returns false with the
  // reason in `error` (links made so far stay until Remove).
  bool PointAt(const std::string& target, std::string* error);
  // Removes the links that still point where they were made to point.
  void Remove();

 private:
  struct Link {
    std::string path;
    std::string target;  // empty while not made
  };
  std::vector<Link> links_;
};

// The dosdevices entry of COM port `number` in a Wine prefix.
std::string WineComLinkPath(const std::string& wineprefix, int number);

}  // namespace varnel::simdisplay
