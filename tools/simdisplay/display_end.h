// The display's end of the line the program under test talks to: a pseudo-terminal (the
// program opens the slave) or a UNIX stream socket (the host end of a virtual machine's serial
// port, whose guest the program runs in).
#pragma once

#include <string>

namespace varnel::simdisplay {

class DisplayEnd {
 public:
  virtual ~DisplayEnd() = default;

  // What the program under test opens, or the socket the display is connected to.
  virtual const std::string& Path() const = 0;
  // The descriptor the display reads and writes (non-blocking).
  virtual int Fd() const = 0;
  // Readable when clients have opened or closed the device; -1 when opens cannot be watched
  // (then a client is taken to be always there).
  virtual int WatchFd() const = 0;
  virtual bool ClientPresent() const = 0;
  // Takes in the opens and closes seen since the last call.
  virtual void ReadOpensAndCloses() = 0;
  // A line goes on at its own pace whether anyone listens or not: what the far end does not
  // take when it is sent is lost rather than kept for later. A pty has its own answer to this
  // (the display watches its opens), so only ends that cannot tell say yes.
  virtual bool LosesWhatIsNotTaken() const = 0;
};

}  // namespace varnel::simdisplay
