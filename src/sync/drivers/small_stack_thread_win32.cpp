#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "sync/drivers/small_stack_thread.h"

namespace varnel::sync {

struct SmallStackThread::Handle {
  HANDLE thread = nullptr;
  std::function<void()> run;
};

namespace {
unsigned __stdcall RunThread(void* handle) {
  static_cast<SmallStackThread::Handle*>(handle)->run();
  return 0;
}
}  // namespace

SmallStackThread::SmallStackThread() = default;
SmallStackThread::~SmallStackThread() { Join(); }

void SmallStackThread::Start(std::function<void()> run) {
  auto handle = std::make_unique<Handle>();
  handle->run = std::move(run);
  // A reservation, not a commitment: the address space is what runs out.
  const std::uintptr_t thread =
      _beginthreadex(nullptr, static_cast<unsigned>(kDriverStackBytes), &RunThread, handle.get(),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    throw std::system_error(errno, std::generic_category(), "cannot start a display's thread");
  }
  handle->thread = reinterpret_cast<HANDLE>(thread);  // NOLINT(performance-no-int-to-ptr)
  handle_ = std::move(handle);
}

void SmallStackThread::Join() {
  if (handle_) {
    WaitForSingleObject(handle_->thread, INFINITE);
    CloseHandle(handle_->thread);
    handle_.reset();
  }
}

}  // namespace varnel::sync
