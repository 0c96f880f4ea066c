// A line driver's thread, with a small stack of its own: a sync of a thousand displays runs a
// thousand of them, and at the default stack size (1 MiB on Windows, 8 MiB on Linux) a 32-bit
// program runs out of address space long before that. A driver thread needs little: a read buffer
// and the calls of its line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace varnel::sync {

inline constexpr std::size_t kDriverStackBytes = std::size_t{256} * 1024;

class SmallStackThread {
 public:
  SmallStackThread();
  ~SmallStackThread();  // joins
  SmallStackThread(const SmallStackThread&) = delete;
  SmallStackThread& operator=(const SmallStackThread&) = delete;

  // Throws std::system_error when the system has no thread to give.
  void Start(std::function<void()> run);
  void Join();

  struct Handle;

 private:
  std::unique_ptr<Handle> handle_;
};

}  // namespace varnel::sync
