#include <pthread.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "sync/agent_thread.h"

namespace varnel::sync {

struct AgentThread::Handle {
  pthread_t thread{};
  std::function<void()> run;
};

namespace {
void* RunAgent(void* handle) {
  static_cast<AgentThread::Handle*>(handle)->run();
  return nullptr;
}
}  // namespace

AgentThread::AgentThread() = default;
AgentThread::~AgentThread() { Join(); }

void AgentThread::Start(std::function<void()> run) {
  auto handle = std::make_unique<Handle>();
  handle->run = std::move(run);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kAgentStackBytes);
  const int error = pthread_create(&handle->thread, &attributes, &RunAgent, handle.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot start a display's thread");
  }
  handle_ = std::move(handle);
}

void AgentThread::Join() {
  if (handle_) {
    pthread_join(handle_->thread, nullptr);
    handle_.reset();
  }
}

}  // namespace varnel::sync
