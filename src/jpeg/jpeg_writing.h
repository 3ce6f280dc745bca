// Carrying out a write plan safely: patching only the bytes that change, and growing a file by a
// new segment so that it is either the old or the new file, never a mix, whatever happens. After
// every write the file's header is read back and must say what the plan wanted; otherwise the
// old content is put back and the write counts as failed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_status.h"
#include "platform/files.h"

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
//    in place behind a complete, flushed backup (BackupPathOf), which a kill may leave beside a
//    half-rewritten file; RestoreFromBackup puts such a file back. A file with a backup beside it
//    is not written at all.
// The file keeps its time stamps and attributes (POSIX: its mode).
// `opened`, when given, is the file `path` names as a check just opened it for reading: while it
// still holds that file unchanged, the header is read through it instead of a new open (on a
// share: no open, and the bytes come from the cache). It is closed when the write is done.
WriteOutcome WriteResolution(const std::string& path, int32_t x, int32_t y, bool exif, bool jfif,
                             bool copies = false, platform::QuietReader* opened = nullptr);

// The backup of an in-place rewrite of the file `target` (no link) whose identity is `identity`:
// ".densitor-" and the file index in 16 hexadecimal digits, ".bak", in the target's folder. The
// name carries the file's identity, so every name of the file (hard links, links to it, in
// whatever case) finds it; the backup's own size is the file's old size, and its stamps are the
// file's old stamps. A backup exists under this name only once it is complete and on the disk: it
// is written under a temporary name and renamed when its flush has finished.
std::string BackupPathOf(const std::string& target, const platform::FileId& identity);

enum class BackupRestore {
  NoBackup,     // no backup stands beside the file
  Restored,     // the file has its old content and stamps back, and the backup is gone
  NotRestored,  // a backup stands (or may stand) beside the file and could not be used: the file
                // is as it was and must not be taken as checked
};

// Looks beside the file `path` names (the target of a symbolic link) for the backup of an in-place
// rewrite that did not finish, and puts the file back from it: its old content, its old size and
// its old stamps (the last access excepted: reading the backup may have moved that), written in
// place (the file keeps its links), flushed to the disk; then the backup is removed. The backup is
// used only when the file is what that rewrite, or an earlier attempt to put it back, can have
// left: no shorter than the backup and longer by at most a few segments, and behind the header
// every byte the old content at its place (or a zero of the growth), or the old content moved by
// the growth. Anything else (another file that took the identity of a deleted one, a file changed
// since) is left alone with its backup: NotRestored.
//
// `known`, when given, is which file `path` names, as a directory search that just read the folder
// told it for a name that is no link: it spares a look-up, the only one a file without a backup
// costs besides the look for the backup itself.
BackupRestore RestoreFromBackup(const std::string& path,
                                const platform::FileId* known = nullptr);
// Whether the backup of an in-place rewrite stands beside the file `path` names (the target of a
// symbolic link), or may stand there (the look-up itself failed). Nothing is written.
bool BackupStandsBeside(const std::string& path, const platform::FileId* known = nullptr);

// What one look at a folder found of the writers' own files there.
struct LeftFiles {
  int removed = 0;              // temporary files that a killed run left, removed
  bool backupsMayStand = true;  // a backup of an in-place rewrite, or another name of ours that
                                // may be one, stands there, or the folder could not be read
};
// Lists `folder` (empty: the current folder) once for the writers' files: removes the temporary
// files a killed run left there when `remove` is set (as RemoveLeftTemporaryFiles does), and tells
// whether a backup may stand there.
LeftFiles LookForLeftFiles(const std::string& folder, bool remove);

// While it lives, tells the backup look-ups of this thread (RestoreFromBackup, BackupStandsBeside
// and the writers' own look before they write) that `folder` held no backup when this run listed
// it (LookForLeftFiles): for a file there, none is looked for as long as no in-place rewrite of
// this process has put a backup anywhere that may still stand. A backup that only another program
// puts there after the listing is not seen.
class NoBackupsListedIn {
 public:
  explicit NoBackupsListedIn(const std::string& folder);
  ~NoBackupsListedIn();
  NoBackupsListedIn(const NoBackupsListedIn&) = delete;
  NoBackupsListedIn& operator=(const NoBackupsListedIn&) = delete;

 private:
  std::string folder_;
  const std::string* outer_;
};

// Whether `name` is that of a temporary file of the writers: ".densitor-", six letters or digits,
// ".tmp" (CreateTempFileBeside), exactly. Backups (".bak") are no such files.
bool IsTemporaryName(const std::string& name);
// Removes the temporary files of the writers that a killed run left in `folder` (empty: the
// current folder), each only while nobody holds it (platform::RemoveUnlessHeld): a run beside a
// live one never takes what that one writes. Returns how many were removed.
int RemoveLeftTemporaryFiles(const std::string& folder);
// The same for the folder of the file `path` names (the target of a symbolic link), where the
// writers put its temporary files.
int RemoveLeftTemporaryFilesBeside(const std::string& path);

}  // namespace densitor::jpeg
