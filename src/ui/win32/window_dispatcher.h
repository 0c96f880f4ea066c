// Hands tasks from the serial port's watcher thread to the UI thread as posted window messages,
// so they also run inside modal loops (the error box) that dispatch the window's messages.
#pragma once

#include <windows.h>

#include <functional>

#include "serial/ui_dispatcher.h"

namespace varnel::win32 {

// Carries a heap-allocated std::function<void()> in its LPARAM.
inline constexpr UINT kRunTaskMessage = WM_APP + 1;

class WindowDispatcher final : public UiDispatcher {
 public:
  // `window` must exist before the first Post and stays fixed from then on.
  void SetWindow(HWND window) { window_ = window; }
  void Post(std::function<void()> task) override;

 private:
  HWND window_ = nullptr;
};

// Runs the task carried by a kRunTaskMessage and frees it.
void RunPostedTask(LPARAM task);

// Frees, without running, the tasks still queued for this thread (at exit, once the port that
// posted them is gone).
void FreeQueuedTasks();

}  // namespace varnel::win32
