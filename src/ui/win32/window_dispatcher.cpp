#include "ui/win32/window_dispatcher.h"

#include <memory>
#include <string>
#include <utility>

#include "main/application_errors.h"

namespace varnel::win32 {

namespace {
using Task = std::function<void()>;
}  // namespace

void WindowDispatcher::Post(std::function<void()> task) {
  auto* queued = new Task(std::move(task));
  if (!PostMessageA(window_, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(queued))) {
    delete queued;
  }
}

void RunPostedTask(LPARAM task) {
  const std::unique_ptr<Task> owned(reinterpret_cast<Task*>(task));
  if (owned && *owned) {
    // Received characters are handled here; an error while doing so is not the error box's
    // business, and it must not unwind through the system's message dispatch.
    RunHandler(*owned, [](const std::string&) {});
  }
}

void FreeQueuedTasks() {
  MSG message;
  while (PeekMessageA(&message, nullptr, kRunTaskMessage, kRunTaskMessage, PM_REMOVE)) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
}

}  // namespace varnel::win32
