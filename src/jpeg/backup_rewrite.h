// A file with several hard links cannot be replaced without losing its links: it is rewritten in
// place behind a complete, flushed backup beside it (BackupPathOf), and a file that a kill left
// half rewritten is put back from that backup before anything else touches it.
#pragma once

#include <string>

#include "platform/file_status.h"
#include "platform/files.h"
#include "jpeg/write_context.h"
#include "jpeg/write_guard.h"
#include "jpeg/write_plan.h"

namespace densitor::jpeg {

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
// place (the file keeps its links), flushed to the disk and read back whole; then the backup is
// removed. What stands under the backup's name is used only when it is a regular file (no link,
// no folder) of the file's owner and not the file itself (a second hard link of it), and only
// when the whole file, headers included, is byte for byte what that rewrite, or an earlier
// attempt to put it back, can have left (backup_match.h: LeftByRewrite; the new content is
// planned anew from the backup for the resolutions the file's header says). Anything else
// (another file that took the identity of a deleted one, a file edited since, a backup cut short,
// someone else's file) is left alone with its backup, nothing of either touched: NotRestored.
//
// `known`, when given, is which file `path` names, as a directory search that just read the folder
// told it for a name that is no link: it spares a look-up, the only one a file without a backup
// costs besides the look for the backup itself.
//
// `context` is the run's (write_context.h): its seam, and what its listing showed of the backups.
BackupRestore RestoreFromBackup(const std::string& path, const platform::FileId* known = nullptr,
                                const WriteContext& context = {});
// Whether the backup of an in-place rewrite stands beside the file `path` names (the target of a
// symbolic link), or may stand there (the look-up itself failed). Nothing is written.
bool BackupStandsBeside(const std::string& path, const platform::FileId* known = nullptr,
                        const WriteContext& context = {});

// For the writer (jpeg_writing.cpp): rewrites the guarded file in place behind a backup, as the
// plan has it (see backup_rewrite.cpp for the steps). `file` holds it open for reading. False
// when the file is not written; the old content is then back, or its backup stands beside it for
// the next run.
bool InsertInPlace(const WriteContext& context, MetadataGuard& guard, platform::QuietReader& file,
                   const WritePlan& plan);
// Whether a backup stands (or may stand: the look failed) beside the guarded file.
bool BackupStands(const WriteContext& context, const MetadataGuard& guard);

}  // namespace densitor::jpeg
