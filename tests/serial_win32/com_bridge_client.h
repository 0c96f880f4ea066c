// The test program's end of com_bridge.py, which holds the far ends of the COM lines on Linux:
// it sends bytes to a port, takes what the port wrote, and makes devices vanish and come back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varnel::testing {

class ComBridge {
 public:
  // The TCP port com_bridge.py listens on (it passes --bridge-port=N); 0 when the test program
  // runs on its own, without far ends.
  static void SetListenPort(int port);
  static int ListenPort();

  ComBridge();  // connects; throws std::runtime_error
  ~ComBridge();
  ComBridge(const ComBridge&) = delete;
  ComBridge& operator=(const ComBridge&) = delete;

  void Reset(int com);
  void Send(int com, const std::string& bytes);
  // What the port wrote: `count` bytes, or fewer when `timeout` passes first.
  std::string Receive(int com, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Vanish(int com);
  void Restore(int com);
  // The COM name leads to a plain file: it opens, but is no serial line.
  void LinkToPlainFile(int com);
  // Descriptors held on the COM's device by processes other than com_bridge.py, that is by
  // Wine for the test program: 0 once the program has released the device.
  int Holders(int com);
  void Flood(int com, bool on);
  // While stalled, the far end takes nothing: what the port writes piles up in the line.
  void Stall(int com, bool on);
  // "speed=9600 csize=8 parenb=0 cstopb=0 crtscts=0 ixon=0 ixoff=0" as the line has them.
  std::string LineSettings(int com);

 private:
  std::string Call(const std::string& request);

  std::uintptr_t socket_;  // a SOCKET; winsock stays out of this header
  std::string inbox_;
};

}  // namespace varnel::testing
