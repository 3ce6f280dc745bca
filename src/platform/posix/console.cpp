// POSIX backend of console.h. Only POSIX code belongs here.

#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace densitor {
namespace platform {

bool StartUp() { return true; }

void WriteOutput(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int WaitForKey() {
  std::fflush(stdout);
  unsigned char c = 0;
  if (isatty(STDIN_FILENO)) {
    struct termios saved {};
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      struct termios raw = saved;
      // Ctrl+C is a key like any other here, as on a Windows console; as a signal it would end
      // the program with the terminal still silent.
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      return n == 1 ? c : -1;
    }
  }
  // Not a terminal: take a byte only if one is there now. A pipe whose writer stays silent must
  // not hold an unattended run.
  struct pollfd input {};
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  if (::poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return -1;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  return n == 1 ? c : -1;
}

bool IsInteractive() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
}  // namespace densitor
