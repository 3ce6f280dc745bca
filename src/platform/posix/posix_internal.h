// Shared by the files of the POSIX backend only: the mapping of system errors onto the library's
// status vocabulary, a file's status with its birth time where the system reports one, and the
// attribute bits the library sees in it.
#pragma once

#include <cstdio>

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/status.h"
#include "base/time_records.h"
#include "platform/file_status.h"
#include "platform/times.h"

namespace densitor::platform::posix {

// A system error number (errno) in the library's vocabulary; LastError maps errno itself.
Status FromErrno(int error);
Status LastError();

// A stream on `fd`, which it then owns; the descriptor is closed when none can be made.
Status StreamOn(int fd, const char* mode, std::FILE*& file);

// The file's status with its birth time where the system reports one.
struct FileStatus {
  struct stat st {};
  bool hasBirth = false;
  int64_t birthSeconds = 0;
  int64_t birthNanoseconds = 0;
};

// Without `withAccess` the last access and the birth time are not asked for (a network file system
// whose client knows the last access stale after a read would ask its server for them): they are
// left as zeros where the system can leave them out.
bool GetStatus(const std::string& path, bool followLinks, FileStatus& status,
               bool withAccess = true);
// The file's id in a status: its device and inode.
FileId IdOf(const struct stat& st);

int64_t AccessSeconds(const struct stat& st);
int64_t AccessNanoseconds(const struct stat& st);
int64_t WriteSeconds(const struct stat& st);
int64_t WriteNanoseconds(const struct stat& st);
int64_t ChangeSeconds(const struct stat& st);
int64_t ChangeNanoseconds(const struct stat& st);

// A stamp of the system (seconds and nanoseconds since 1970) as the library's FileTime, with the
// nanoseconds beyond its 100-ns tick in `nsRest`; a moment before 1601 gives 0.
FileTime FromTimespec(int64_t seconds, int64_t nanoseconds, uint32_t& nsRest);
// The three stamps of a status as the library holds them; where the system keeps no birth time
// the creation stamp is the last write, and hasCreation false.
void TimesFrom(const FileStatus& status, FileTimesUtc& times);

// The attribute bits of an item: 0x10 folder, else 0x20 archive; 0x01 when the owner lacks write
// permission; 0x02 for a name beginning with '.' (not "." and ".."); 0x400 for a symbolic link.
uint32_t AttributesFrom(const struct stat& st, const char* name, bool isLink);

// The last part of a path, trailing slashes left out.
std::string BaseName(const std::string& path);

// What ExamineFile tells of the file with the status `status`, which `path` names.
void FactsFrom(const FileStatus& status, const std::string& path, FileFacts& facts);

}  // namespace densitor::platform::posix
