// Time stamps of files, the broken-down form of a moment, and waiting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/status.h"
#include "base/time_records.h"

namespace densitor::platform {

// The three stamps of a file, exact (full precision, UTC).
struct FileTimesUtc {
  FileTime creation;
  FileTime lastAccess;
  FileTime lastWrite;
  // Nanoseconds beyond the 100-ns tick (0..99), where the file system keeps them (POSIX).
  uint32_t creationNsRest = 0;
  uint32_t lastAccessNsRest = 0;
  uint32_t lastWriteNsRest = 0;
  bool hasCreation = false;  // false where the file system keeps no creation (birth) time
};
// `times` is filled only when the stamps could be read.
Status GetFileTimesUtc(const std::string& path, FileTimesUtc& times);
// Puts the stamps back, following symbolic links. Creation time is set only where the platform can
// (Win32); POSIX keeps the birth time it has.
Status SetFileTimesUtc(const std::string& path, const FileTimesUtc& times);

// Gives the file open on `file` the stamps through the open file itself (no name is looked up;
// POSIX sets no creation time; on Win32 the system moves no stamp set this way when the handle
// closes). Nothing may be written through the stream after this call.
Status SetStreamTimesUtc(std::FILE* file, const FileTimesUtc& times);

// Whether this process may set the time stamps of a file (following links). POSIX: only the
// file's owner or a privileged process may; Win32: whoever may write its attributes. Ok or
// AccessDenied, or why the file could not be examined.
Status MaySetFileTimes(const std::string& path);

// The broken-down local and UTC time of seconds since 1970 (the re-entrant forms of the
// run-time's conversions). False when the system cannot break the moment down.
bool LocalTime(int64_t seconds, std::tm& out);
bool UtcTime(int64_t seconds, std::tm& out);

// Suspends the calling thread for at least the given number of milliseconds.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace densitor::platform
