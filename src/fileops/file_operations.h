// Single-file operations: a copy with optional transfer of time stamps and attributes and an
// optional size check, a copy, a move and a delete for paths of any length, a test for a plain
// file, and the creation of a folder with all its missing parents.
//
// Paths of any length the platform takes are handed to it directly (Win32 reaches long paths in
// its "\\?\" form), so no operation changes the working directory, and a relative path always
// means the same file for the whole call.
//
// Copies never touch an existing target until the new content is complete: the data goes to a
// temporary file beside the target (the writers' safe write, fileutil/safe_write.h), is checked
// and made durable, and then replaces the target in one rename. A copy that fails or is killed leaves the target as it was (a killed copy may leave
// its temporary ".densitor-*.tmp" file beside it, never a partial file under the target's name).
// Source and target that are one file (the same file identity, whatever the texts say) are left
// alone. A source that changes while it is read (another file under its name, another size or
// last write after the reading than before it, or fewer or more bytes read than its size) gives
// no copy: the copy fails with 1, its temporary file goes, and the target stays as it was.
//
// Sources and targets are looked up by their exact names, never as patterns: on POSIX byte for
// byte, so /t/Sub.jpg is not /t/sub.jpg. Attributes on POSIX: read-only is the owner's write
// permission, and clearing it changes only that bit.
#pragma once

#include <cstdint>
#include <string>

#include "fileutil/file_calls.h"

namespace densitor {

// 0 copied; 1 a file cannot be opened, a read, write or close fails, the source changed while it
// was read, or the copy is missing afterwards; 2 the source is not found, or its size differs
// from expectedSize (0: no check), and nothing is written. keepTimes puts the source's three
// stamps on the copy (exactly, in UTC); keepAttributes gives it the source's attributes (POSIX:
// its exact permission bits) and replaces a read-only target, which without it makes the copy
// fail with 1 (as an open for writing would). Without keepAttributes the copy keeps the settings
// an overwritten target had, or those of a newly written file. Sources of 4 GiB and more are
// copied whole.
int CopyFileChecked(const std::string& source, const std::string& target, bool keepTimes = false,
                    bool keepAttributes = false, int32_t expectedSize = 0);

// A copy that always keeps times and attributes and replaces a read-only target. A long target
// (256 characters or more) has its missing folders created first. 0 copied; 1 as above; 2 the
// source is not found.
int CopyFileLongPath(const std::string& source, const std::string& target);

// Renames the source to the target, replacing an existing (also read-only) target in the same
// step. 0 when the file is at the target afterwards; 1 when the source is no existing plain file,
// the target is empty, or the move did not happen (the source is then where it was, and an
// existing target is untouched). Across file systems the file is copied (times and attributes
// kept), checked, and only then is the source removed; when that removal fails the result is 1
// and both files stay. A source that changes while it is copied stays, and the result is 1.
int MoveFileLongPath(const std::string& source, const std::string& target);

// Removes the file, clearing its read-only attribute first (never through a link: a link is
// removed itself; POSIX needs no clearing to remove a file, but gives the bit back the same way). True when the removal succeeded or there was no such file; false otherwise
// (also for a folder), with the file's attributes back.
bool DeleteFileForced(const std::string& path);

// True when the exact name (no wildcards) names an existing item that is not a folder; a link is
// followed.
bool FileExistsLongPath(const std::string& path);

// Creates the folder and every missing parent; a trailing separator is allowed. True (0) when
// the folder exists afterwards, false (1) otherwise; folders made on the way to a failure stay.
bool CreateFolderPath(const std::string& path);
int MakeFolderPath(const std::string& path);

// The copies and the move with the seam of their file calls passed in (fileutil/file_calls.h):
// a test hands its own to make a call fail or to act between two pieces of a copy. The forms
// above pass FileCalls::Plain().
int CopyFileChecked(const FileCalls& calls, const std::string& source, const std::string& target,
                    bool keepTimes = false, bool keepAttributes = false,
                    int32_t expectedSize = 0);
int CopyFileLongPath(const FileCalls& calls, const std::string& source,
                     const std::string& target);
int MoveFileLongPath(const FileCalls& calls, const std::string& source,
                     const std::string& target);

}  // namespace densitor
