// The display's end of a pseudo-terminal. The program under test opens the slave path as its
// serial device; the display reads and writes the master.
//
// The display keeps a slave descriptor of its own open, so the master never sees a hang-up
// while no client has the device open. A real line loses what the display sends while the PC's
// port is closed; here the kernel would keep it for the next client, so the display watches the
// slave's opens and closes (inotify) and neither sends nor leaves anything queued meanwhile.
#pragma once

#include <string>

namespace varnel::simdisplay {

class PtyDevice {
 public:
  // Opens a raw pseudo-terminal; throws std::runtime_error when it cannot.
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& SlavePath() const { return slave_path_; }
  int MasterFd() const { return master_fd_; }
  // Readable when clients have opened or closed the device; -1 when opens cannot be watched
  // (then a client is taken to be always there).
  int WatchFd() const { return watch_fd_; }

  bool ClientPresent() const { return watch_fd_ < 0 || clients_ > 0; }
  // Takes in the opens and closes seen since the last call.
  void ReadOpensAndCloses();

 private:
  int master_fd_ = -1;
  int own_slave_fd_ = -1;
  int watch_fd_ = -1;
  int clients_ = 0;
  std::string slave_path_;
};

}  // namespace varnel::simdisplay
