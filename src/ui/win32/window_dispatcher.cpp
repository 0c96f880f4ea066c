#include "ui/win32/window_dispatcher.h"

#include <memory>
#include <string>
#include <utility>

#include "form/application_errors.h"
#include "ui/win32/integer_as_pointer.h"

namespace varnel::win32 {

namespace {
using Task = std::function<void()>;
}  // namespace

void WindowDispatcher::Post(std::function<void()> task) {
  // The posted message owns the task from here on: RunPostedTask or FreeQueuedTasks frees it.
  auto* queued = new Task(std::move(task));
  if (!PostMessageA(window_, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(queued))) {
    delete queued;
  }
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)

void RunPostedTask(LPARAM task) {
  const std::unique_ptr<Task> owned(IntegerAsPointer<Task*>(task));
  if (owned && *owned) {
    // Received characters are handled here; an error while doing so is not the error box's
    // business, and it must not unwind through the system's message dispatch.
    RunHandler(*owned, [](const std::string&) {});
  }
}

void FreeQueuedTasks() {
  MSG message;
  while (PeekMessageA(&message, nullptr, kRunTaskMessage, kRunTaskMessage, PM_REMOVE)) {
    delete IntegerAsPointer<Task*>(message.lParam);
  }
}

}  // namespace varnel::win32
