#include <pthread.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "sync/drivers/small_stack_thread.h"

namespace varnel::sync {

struct SmallStackThread::Handle {
  pthread_t thread{};
  std::function<void()> run;
};

namespace {
void* RunThread(void* handle) {
  static_cast<SmallStackThread::Handle*>(handle)->run();
  return nullptr;
}
}  // namespace

SmallStackThread::SmallStackThread() = default;
SmallStackThread::~SmallStackThread() { Join(); }

void SmallStackThread::Start(std::function<void()> run) {
  auto handle = std::make_unique<Handle>();
  handle->run = std::move(run);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kDriverStackBytes);
  const int error = pthread_create(&handle->thread, &attributes, &RunThread, handle.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start a display's thread");
  }
  handle_ = std::move(handle);
}

void SmallStackThread::Join() {
  if (handle_) {
    pthread_join(handle_->thread, nullptr);
    handle_.reset();
  }
}

}  // namespace varnel::sync
