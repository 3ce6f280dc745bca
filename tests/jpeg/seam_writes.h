// WriteJpegResolution through a seam of the test's own (fileutil/file_calls.h): the file calls of
// the write go through `calls`, and the backups it puts down are noted in `watch` when given.
#pragma once

#include <cstdint>
#include <string>

#include "fileutil/file_calls.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "platform/files.h"

namespace densitor::test {

inline bool WriteJpegThrough(const FileCalls& calls, const std::string& path, int32_t x,
                             int32_t y, jpeg::BackupWatch* watch = nullptr,
                             platform::QuietReader* opened = nullptr) {
  jpeg::WriteContext context;
  context.calls = &calls;
  context.backups = watch;
  const jpeg::WriteOutcome outcome =
      jpeg::WriteResolution(context, path, x, y, jpeg::Targets::All(), opened);
  return outcome.all && !outcome.failed();
}

}  // namespace densitor::test
