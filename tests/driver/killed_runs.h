// A correcting run of one file in a child process that is killed at a chosen file call, for the
// tests of what a kill leaves behind and what the next run makes of it (POSIX: fork).
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "driver/driver.h"
#include "fileutil/file_calls.h"

namespace densitor::test {

// Corrects `path` in a child process that is killed right before its file call number `kill`
// (no buffers flushed, no destructors run: as a kill); true when it died there.
inline bool KilledWhileCorrecting(const std::string& path, std::size_t kill) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    std::size_t calls = 0;
    const FileCalls killing([&calls, kill](FileCall, std::span<uint8_t>) {
      if (calls++ == kill) std::_Exit(9);
      return true;
    });
    std::_Exit(CheckAndCorrectFile(path, 300, killing) == Corrected ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

}  // namespace densitor::test
#endif
