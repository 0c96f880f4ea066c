// The display's end of a UNIX stream socket served by someone else, such as the host end of a
// virtual machine's serial port (QEMU's "-chardev socket,server=on"): the program under test
// runs in the guest and opens the guest's device. Whether the guest has its port open cannot be
// seen from here, so the display reports all the time and what the far end does not take is
// lost, as on a real line.
#pragma once

#include <string>

#include "display_end.h"

namespace varnel::simdisplay {

class SocketDevice : public DisplayEnd {
 public:
  // Connects to the socket at `path`; throws std::runtime_error when it cannot.
  explicit SocketDevice(std::string path);
  ~SocketDevice() override;
  SocketDevice(const SocketDevice&) = delete;
  SocketDevice& operator=(const SocketDevice&) = delete;

  const std::string& Path() const override { return path_; }
  int Fd() const override { return fd_; }
  int WatchFd() const override { return -1; }
  bool ClientPresent() const override { return true; }
  void ReadOpensAndCloses() override {}
  bool LosesWhatIsNotTaken() const override { return true; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace varnel::simdisplay
