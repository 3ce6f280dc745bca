// Carrying out a write plan safely: patching only the bytes that change, and growing a file by a
// new segment so that it is either the old or the new file, never a mix, whatever happens. After
// every write the file's header is read back and must say what the plan wanted; otherwise the
// old content is put back and the write counts as failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_locks.h"
#include "platform/files.h"
#include "jpeg/record_kinds.h"
#include "jpeg/write_context.h"

namespace densitor::jpeg {

// Why a pass of the writers did not write what it planned.
enum class WriteFailure {
  None,          // nothing failed: `set` tells what holds the new values
  NotExamined,   // the file could not be looked at or opened for reading: nothing was written
  BackupStands,  // the backup of a killed in-place rewrite stands beside it (backup_rewrite.h):
                 // only putting it back may touch the file, which is as it was
  StampsNotOurs, // this process could not give the file its stamps back (another user's file):
                 // nothing was written
  OtherWriter,   // another program writes the file, or changed it since it was read: the file
                 // is as that program left it
  WriteFailed,   // a file call failed or the read back differed: a replaced file is as it was;
                 // a patched one has its old bytes back as far as the file let them be written;
                 // a file rewritten in place has its old content back, or, where that failed,
                 // its backup beside it for the next run
  NotDurable,    // the new content stands in the file's place, but the flush of its folder
                 // failed: whether it outlives a power cut is not known
};

// What one pass of the writers did.
struct WriteOutcome {
  Targets set;  // what holds the new values now (the further copies: every one that can be read);
                // nothing when the pass failed
  WriteFailure failure = WriteFailure::None;
  // Every copy asked for says X and Y now: set, or with nothing to set (no JFIF segment where
  // none may be inserted, no Exif resolution entries). False for a plan refused as a whole, and
  // when the pass failed.
  bool all = false;
  // The writer lock on the file, taken before the first byte of the write; held until the caller
  // lets it go, after the file's line is printed. Empty where nothing was written or the file
  // system takes no such lock.
  std::shared_ptr<platform::LockedFile> lock;

  bool failed() const { return failure != WriteFailure::None; }
};

// Writes X and Y into the copies `targets` names, from one walk of the file's header: the Exif
// fields, the further copies (the resolution records of an image-editor resource block and the
// XMP packets' resolution), then the JFIF densities, of the file `path` names (the target of a
// symbolic link); the bytes of WriteExifResolution followed by WriteJfifDensity.
//  - Changes inside existing segments are patched in place (patch_in_place.h). A read-only file
//    is opened for update with its read-only bit cleared for the open alone.
//  - A new JFIF segment or a grown XMP segment goes, with every other change, into a temporary
//    file beside the target, flushed to the disk, that replaces the target in one step
//    (replace_by_copy.h); the target is never written.
//  - A file with several hard links cannot be replaced without losing its links: it is rewritten
//    in place behind a complete, flushed backup (backup_rewrite.h). A file with a backup beside
//    it is not written at all.
// The file keeps its time stamps and attributes (POSIX: its mode).
// `opened`, when given, is the file `path` names as a check just opened it for reading: while it
// still holds that file unchanged, the header is read through it instead of a new open (on a
// share: no open, and the bytes come from the cache). It is closed when the write is done.
// `context` is what the write takes from its run (write_context.h): the seam of its file calls,
// the batch of its renames, what the run knows of backups.
WriteOutcome WriteResolution(const WriteContext& context, const std::string& path, int32_t x,
                             int32_t y, Targets targets, platform::QuietReader* opened = nullptr);
// The same for a write on its own (the default WriteContext).
WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, Targets targets,
                             platform::QuietReader* opened = nullptr);

}  // namespace densitor::jpeg
