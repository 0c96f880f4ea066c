// varnel-simdisplay as a child process: the clock display the whole program talks to.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::testing {

class SimDisplayProcess {
 public:
  // Starts `program` with `arguments`; its standard output is read line by line.
  SimDisplayProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~SimDisplayProcess();  // stops the display and waits for it
  SimDisplayProcess(const SimDisplayProcess&) = delete;
  SimDisplayProcess& operator=(const SimDisplayProcess&) = delete;

  // The next whole line of its output (a device path), if one has arrived; never blocks.
  std::optional<std::string> TryLine();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
};

}  // namespace varnel::testing
