// The display's end of a pseudo-terminal. The program under test opens the slave path as its
// serial device; the display reads and writes the master.
//
// The display keeps a slave descriptor of its own open, so the master never sees a hang-up
// while no client has the device open. A real line loses what the display sends while the PC's
// port is closed; here the kernel would keep it for the next client, so the display watches the
// slave's opens and closes (inotify) and neither sends nor leaves anything queued meanwhile.
#pragma once

#include <string>

#include "display_end.h"

namespace varnel::simdisplay {

class PtyDevice : public DisplayEnd {
 public:
  // Opens a raw pseudo-terminal; throws std::runtime_error when it cannot.
  PtyDevice();
  ~PtyDevice() override;
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // The slave's path; the display reads and writes the master.
  const std::string& Path() const override { return slave_path_; }
  int Fd() const override { return master_fd_; }
  int WatchFd() const override { return watch_fd_; }
  bool ClientPresent() const override { return watch_fd_ < 0 || clients_ > 0; }
  void ReadOpensAndCloses() override;
  bool LosesWhatIsNotTaken() const override { return false; }

 private:
  int master_fd_ = -1;
  int own_slave_fd_ = -1;
  int watch_fd_ = -1;
  int clients_ = 0;
  std::string slave_path_;
};

}  // namespace varnel::simdisplay
