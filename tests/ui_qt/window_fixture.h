// A window built on a resolver that maps COM5 to a pseudo-terminal and every other name to a
// path that does not exist, with the error box replaced by a recorder.
#pragma once

#include <string>

#include "support/pty_peer.h"
#include "window_driver.h"

namespace varnel::testing {

class WindowTest : public WindowDriver {
 protected:
  WindowTest()
      : WindowDriver([this](const std::string& name) {
          return name == "COM5" ? peer_.Path() : "/nonexistent/varnel-test/" + name;
        }) {}

  // The window (and its port) goes before the pseudo-terminal it uses.
  ~WindowTest() override { delete window_.data(); }

  void OpenCom5() {
    Pick("COM5");
    Click("OpenPort");
    ASSERT_EQ(States(), "D D E E") << "the port did not open";
    peer_.ReleaseSlave();
  }

  PtyPeer peer_;
};

}  // namespace varnel::testing
