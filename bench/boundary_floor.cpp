// The floor for the end-to-end timing: the least any program can do on this machine -- spin on
// the clock until the second changes, format, one write of the whole packet. No window logic, no
// port layer. bench/e2e_timing runs it beside the real builds.
//
//   boundary_floor DEVICE COUNT
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: boundary_floor DEVICE COUNT\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("boundary_floor: open");
    return 1;
  }
  termios raw{};
  tcgetattr(fd, &raw);
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> pause_us(0, 900000);
  for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
    usleep(static_cast<useconds_t>(pause_us(random)));
    timespec start{};
    clock_gettime(CLOCK_REALTIME, &start);
    timespec now = start;
    while (now.tv_sec == start.tv_sec) {
      clock_gettime(CLOCK_REALTIME, &now);
    }
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char packet[32];
    const std::size_t length =
        std::strftime(packet, sizeof packet, "*1:00=%d%m%y,%H%M%S#\r\n", &local);
    if (write(fd, packet, length) < 0) {
      std::perror("boundary_floor: write");
      return 1;
    }
  }
  usleep(1200000);
  close(fd);
  return 0;
}
