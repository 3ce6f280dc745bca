// Carrying out a write plan safely: patching only the bytes that change, and growing a file by a
// new segment so that it is either the old or the new file, never a mix, whatever happens. After
// every write the file's header is read back and must say what the plan wanted; otherwise the
// old content is put back and the write counts as failed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "jpeg/record_kinds.h"

namespace densitor::jpeg {

// What one pass of the writers did.
struct WriteOutcome {
  Targets set;               // what holds the new values now (the further copies: every one that
                             // can be read)
  bool writeFailed = false;  // a write was needed and did not land; the file is as it was
  // Every copy asked for says X and Y now: set, or with nothing to set (no JFIF segment where
  // none may be inserted, no Exif resolution entries). False for a plan refused as a whole.
  bool all = false;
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
WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, Targets targets,
                             platform::QuietReader* opened = nullptr);

}  // namespace densitor::jpeg
