#include <pthread.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "sync/agent_thread.h"

namespace varnel::sync {

struct AgentThread::Handle {
  pthread_t thread{};
  std::function<void()> run;
};

namespace {
void* RunAgent(void* holder) {
  // The thread's own hold on what it runs, so that a detached thread outlives its AgentThread.
  const std::unique_ptr<std::shared_ptr<AgentThread::Handle>> handle(
      static_cast<std::shared_ptr<AgentThread::Handle>*>(holder));
  (*handle)->run();
  return nullptr;
}
}  // namespace

AgentThread::AgentThread() = default;
AgentThread::~AgentThread() { Join(); }

void AgentThread::Start(std::function<void()> run) {
  auto handle = std::make_shared<Handle>();
  handle->run = std::move(run);
  auto holder = std::make_unique<std::shared_ptr<Handle>>(handle);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kAgentStackBytes);
  const int error = pthread_create(&handle->thread, &attributes, &RunAgent, holder.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start a display's thread");
  }
  (void)holder.release();  // the thread's now
  handle_ = std::move(handle);
}

void AgentThread::Join() {
  if (handle_) {
    pthread_join(handle_->thread, nullptr);
    handle_.reset();
  }
}

void AgentThread::Detach() {
  if (handle_) {
    pthread_detach(handle_->thread);
    handle_.reset();
  }
}

}  // namespace varnel::sync
