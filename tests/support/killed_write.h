// A write run in a child process that is killed right before one of its file calls: no buffers
// flushed, no destructors run, as when the process is killed from outside. POSIX only.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <span>

#include "fileutil/file_calls.h"

namespace densitor::test {

// The exit status of a child that runs `write` through a seam which ends it (status 9) right
// before file call number `kill`, counting from 0: 9 when it died there, 0 when `write` gave
// true, 1 when it gave false; -1 when no child could be started or it ended otherwise.
inline int ExitOfKilledWrite(std::size_t kill,
                             const std::function<bool(const FileCalls& calls)>& write) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::size_t calls = 0;
    const FileCalls killing([&calls, kill](FileCall, std::span<uint8_t>) {
      if (calls++ == kill) std::_Exit(9);
      return true;
    });
    std::_Exit(write(killing) ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace densitor::test
#endif
