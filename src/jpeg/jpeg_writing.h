// Carrying out a write plan safely: patching only the bytes that change, and growing a file by a
// new segment so that it is either the old or the new file, never a mix, whatever happens. After
// every write the file's header is read back and must say what the plan wanted; otherwise the
// old content is put back and the write counts as failed.
#pragma once

#include <cstdint>
#include <string>

namespace densitor::jpeg {

// What one pass of the writers did.
struct WriteOutcome {
  bool exif = false;         // the Exif fields hold the new values
  bool jfif = false;         // the JFIF segment holds the new densities
  bool copies = false;       // every further copy that can be read holds the new values
  bool writeFailed = false;  // a write was needed and did not land; the file is as it was
};

// Writes X and Y into the Exif fields (when `exif`), the further copies (when `copies`: the
// resolution records of an image-editor resource block and the XMP packets' resolution) and then
// the JFIF densities (when `jfif`) of the file `path` names (the target of a symbolic link), from
// one walk of its header: the bytes of WriteExifResolution followed by WriteJfifDensity.
//  - Changes inside existing segments are patched in place. A read-only file is opened for update
//    with its read-only bit cleared for the open alone.
//  - A new JFIF segment or a grown XMP segment goes, with every other change, into a temporary file beside the target,
//    flushed to the disk, that replaces the target in one step; the target is never written.
//  - A file with several hard links cannot be replaced without losing its links: it is rewritten
//    in place behind a flushed backup copy (see the .cpp for what that leaves at risk).
// The file keeps its time stamps and attributes (POSIX: its mode).
WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, bool exif, bool jfif,
                             bool copies = false);

}  // namespace densitor::jpeg
