// A correcting run of one file in a child process that is killed at a chosen file call, for the
// tests of what a kill leaves behind and what the next run makes of it (POSIX: fork).
#pragma once

#ifndef _WIN32
#include <cstddef>
#include <string>

#include "driver/driver.h"
#include "fileutil/file_calls.h"
#include "support/killed_write.h"

namespace densitor::test {

// Corrects `path` in a child process that is killed right before its file call number `kill`;
// true when it died there.
inline bool KilledWhileCorrecting(const std::string& path, std::size_t kill) {
  return ExitOfKilledWrite(kill, [&path](const FileCalls& calls) {
           return CheckAndCorrectFile(path, 300, calls) == Corrected;
         }) == 9;
}

}  // namespace densitor::test
#endif
