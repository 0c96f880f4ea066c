// How the port's watcher thread reaches the UI thread. The front end supplies one: Qt queues a
// call into the GUI thread, Win32 posts a message to the window, tests run a small loop.
#pragma once

#include <functional>

namespace varnel {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Called from a worker thread: run `task` once on the UI thread, soon. Must neither block nor
  // run the task inline. A task may still arrive after the port has closed; it then does nothing.
  virtual void Post(std::function<void()> task) = 0;
};

}  // namespace varnel
