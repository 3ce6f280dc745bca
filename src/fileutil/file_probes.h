// Further probes and small changes of one file or folder by name: a file's name, size and
// last-write time in one record, its last-write time as seconds or as a DateTimeValue, whether a
// folder exists, the find record of a file and the putting back of the times it holds, switching
// the read-only attribute with a check, and whether a file is open elsewhere.
//
// Probes by name retry once after reconnecting the path's drive (reconnect_retry.h).
#pragma once

#include <cstdint>
#include <string>

#include "base/time_records.h"
#include "datetime/date_time_value.h"
#include "platform/folders.h"

namespace densitor {

// Both records hold every name a directory search delivers whole (kMaxNameBytes), never cut.
struct FileInfoRecord {
  char name[kMaxNameBytes + 1];  // name of the first match
  uint32_t size;            // its size; 0xFFFFFFFF for 4 GiB or more
  FileTime writeTime;       // last-write time as local wall-clock time
  FileTime writeTimeCopy;   // the same value again
};

// A file's find record: attribute bits, the three stamps as UTC FileTime values to the precision
// the file system keeps, the size in two halves and the name.
struct FindData {
  uint32_t dwFileAttributes;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
  char cFileName[kMaxNameBytes + 1];
};

// True with the record filled when the path (or pattern) finds a match; false with the record all
// zero otherwise (also for a match whose name exceeds kMaxNameBytes, which no directory search of
// a supported system delivers).
bool FillFileInfo(const std::string& path, FileInfoRecord& record);
// Last-write time of the first match in seconds since 1970; 0 when nothing is found. A stamp
// from 2038 on gives the largest count, 2147483647.
int32_t GetFileWriteTime(const std::string& path);
int32_t GetFileWriteTime2(const std::string& path);
// value := the local date and time of GetFileWriteTime(path); returns 0.
int GetFileWriteDate(const std::string& path, DateTimeValue& value);

// A text of fewer than 4 characters whose second is a colon (C:, C:\, C:x) counts as an existing
// folder without a look at the disk. Otherwise a trailing separator is dropped (not at a root),
// and a path with wildcards is searched: its first match must be a folder other than "." and "..".
// A path without wildcards is looked up by its exact bytes (on POSIX /t/Sub is not /t/sub); a
// link to a folder counts as a folder.
bool FolderExists(const std::string& path);

// When FileExists(path): the first match's record; otherwise (also for a folder, and for a name
// beyond kMaxNameBytes) all zero. Returns 0.
int GetFindData(const std::string& path, FindData& findData);
// When FileExists(path): the three stamps of the record are set on the file (a zero stamp leaves
// that stamp as it is). A failure is not reported. Returns 0.
int RestoreFindDataTimes(const std::string& path, const FindData& findData);

// Sets (true) or clears (false) the read-only attribute: 0 changed, 1 already so (nothing done),
// 2 the change did not take or the attributes cannot be read, 3 FileExists is false.
// POSIX: read-only means the owner lacks write permission; only that bit changes.
int SetReadOnly(const std::string& path, bool readOnly);

// True when another holder keeps the file from being opened exclusively. Win32: an open without
// sharing fails with a sharing violation. POSIX, which has no exclusive opens: another open file
// holds an advisory exclusive lock (flock) on it. False for a missing file and for any other
// failure of the probe.
bool IsFileInUse(const std::string& path);

// `path` without trailing separators, except where they make the root ("/", "\\", "C:\\").
std::string WithoutTrailingSeparators(const std::string& path);

}  // namespace densitor
