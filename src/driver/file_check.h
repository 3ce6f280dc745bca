// The per-file check of a run, with everything it needs from the run passed in (the seam of the
// file calls, the batch of the file's renames, what the run knows of backups) and everything it
// learnt passed back: the outcome, whether the file was put back from a backup first, and why a
// write failed. The report line rests on the outcome alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "jpeg/jpeg_writing.h"
#include "jpeg/write_context.h"
#include "platform/file_status.h"

namespace densitor {

struct FileCheck {
  CorrectionOutcome outcome = Checked;
  bool restored = false;  // put back from the backup of a killed in-place rewrite first
  // Why the write failed; None with a Failed outcome: the file has no way to the wanted values
  // (a copy of the resolution that cannot be set, a backup that cannot be used), and nothing was
  // written.
  jpeg::WriteFailure failure = jpeg::WriteFailure::None;
  // The writer lock on the file, held from before the first byte written until the file's line is
  // printed (let go by dropping it); empty where nothing was written.
  std::shared_ptr<platform::LockedFile> lock;
};

// CheckAndCorrectFile (with the restore) or CheckFileOnly, as the mode asks, in `context`. `known`,
// when given, is which file `path` names (see CheckFileOnly).
FileCheck CheckOneFile(const jpeg::WriteContext& context, const std::string& path,
                       int32_t wantedDpi, RunMode mode, const platform::FileId* known = nullptr);

// CheckFileOnly in `context` (its seam, what the run knows of backups).
CorrectionOutcome CheckFileOnly(const std::string& path, int32_t wantedDpi,
                                const platform::FileId* known, const jpeg::WriteContext& context);

}  // namespace densitor
