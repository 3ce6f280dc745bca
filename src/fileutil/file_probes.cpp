#include "fileutil/file_probes.h"

#include <cstdint>
#include <cstring>

#include "datetime/date_time.h"
#include "fileutil/paths.h"
#include "fileutil/reconnect_retry.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/name_pattern.h"
#include "platform/times.h"

namespace densitor {

namespace {

// Copies a name into a record's field; false, with nothing written, when it does not fit.
template <std::size_t N>
bool CopyName(char (&field)[N], const std::string& name) {
  if (name.size() >= N) return false;
  std::memcpy(field, name.c_str(), name.size() + 1);
  return true;
}

// The last component of a path (after its last separator; after "C:" for "C:name").
std::string LastComponent(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return path.substr(separator + 1);
  if (path.size() >= 2 && path[1] == ':') return path.substr(2);
  return path;
}

// The path of a search's match: the pattern's folder part and the match's name.
std::string MatchPath(const std::string& pattern, const std::string& name) {
  const std::size_t separator = pattern.find_last_of("\\/");
  if (separator != std::string::npos) return pattern.substr(0, separator + 1) + name;
  if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2) + name;
  return name;
}

FileTime UtcFromSeconds(int64_t seconds) {
  if (seconds < 0) return FileTime{};
  return U64ToFileTime(static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond);
}

bool IsZero(const FileTime& ft) { return ft.dwLowDateTime == 0 && ft.dwHighDateTime == 0; }

}  // namespace

std::string WithoutTrailingSeparators(const std::string& path) {
  std::size_t end = path.size();
  // The root keeps its separator: "/" (end 1), "C:\" (end 3); "\\server\share\" loses its last.
  const std::size_t keep = (path.size() >= 2 && path[1] == ':') ? 3 : 1;
  while (end > keep && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
  return path.substr(0, end);
}

bool FillFileInfo(const std::string& path, FileInfoRecord& record) {
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  platform::DirectorySearch search;
  FindRecord found;
  if (!SearchWithReconnect(search, path, found)) return false;
  if (!CopyName(record.name, found.name)) return false;  // never a cut name
  record.size = found.fullSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(found.fullSize);
  TimeTToFileTime(record.writeTime, found.lastWriteTime);
  record.writeTimeCopy = record.writeTime;
  return true;
}

int32_t GetFileWriteTime(const std::string& path) {
  platform::DirectorySearch search;
  FindRecord found;
  if (!SearchWithReconnect(search, path, found)) return 0;
  // A stamp from 2038 on has no 32-bit count: it stays at the latest one there is.
  if (found.lastWriteTime > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(found.lastWriteTime);
}

int32_t GetFileWriteTime2(const std::string& path) { return GetFileWriteTime(path); }

int GetFileWriteDate(const std::string& path, DateTimeValue& value) {
  TimeTToDateTimeValue(value, GetFileWriteTime(path));
  return 0;
}

bool FolderExists(const std::string& path) {
  if (path.size() < 4 && path.size() >= 2 && path[1] == ':') return true;
  const std::string folder = WithoutTrailingSeparators(path);
  if (platform::HasWildcards(LastComponent(folder))) {
    platform::DirectorySearch search;
    FindRecord found;
    if (!SearchWithReconnect(search, folder, found)) return false;
    return (found.attributes & kAttrDirectory) != 0 && !platform::IsDotOrDotDot(found.name);
  }
  platform::ItemInfo info;
  return LookUpWithReconnect(folder, true, info) == Status::Ok && info.isFolder;
}

int GetFindData(const std::string& path, FindData& findData) {
  std::memset(static_cast<void*>(&findData), 0, sizeof findData);
  if (!FileExists(path)) return 0;
  platform::DirectorySearch search;
  FindRecord found;
  if (!SearchWithReconnect(search, path, found)) return 0;
  if (!CopyName(findData.cFileName, found.name)) return 0;  // never a cut name
  findData.dwFileAttributes = found.attributes;
  findData.nFileSizeHigh = static_cast<uint32_t>(found.fullSize >> 32);
  findData.nFileSizeLow = static_cast<uint32_t>(found.fullSize);
  // The stamps as the file system keeps them; the search's whole seconds where they cannot be read.
  platform::FileTimesUtc exact;
  if (platform::GetFileTimesUtc(MatchPath(path, found.name), exact) == Status::Ok) {
    findData.ftCreationTime = exact.creation;
    findData.ftLastAccessTime = exact.lastAccess;
    findData.ftLastWriteTime = exact.lastWrite;
  } else {
    findData.ftLastWriteTime = UtcFromSeconds(found.lastWriteTime);
    findData.ftLastAccessTime = found.lastAccessTime < 0 ? findData.ftLastWriteTime
                                                         : UtcFromSeconds(found.lastAccessTime);
    findData.ftCreationTime = found.creationTime < 0 ? findData.ftLastWriteTime
                                                     : UtcFromSeconds(found.creationTime);
  }
  return 0;
}

int RestoreFindDataTimes(const std::string& path, const FindData& findData) {
  if (!FileExists(path)) return 0;
  platform::FileTimesUtc times;
  if (platform::GetFileTimesUtc(path, times) != Status::Ok) return 0;
  // A zero stamp is no stamp: that one stays as the file has it.
  if (!IsZero(findData.ftCreationTime)) {
    times.creation = findData.ftCreationTime;
    times.creationNsRest = 0;
  }
  if (!IsZero(findData.ftLastAccessTime)) {
    times.lastAccess = findData.ftLastAccessTime;
    times.lastAccessNsRest = 0;
  }
  if (!IsZero(findData.ftLastWriteTime)) {
    times.lastWrite = findData.ftLastWriteTime;
    times.lastWriteNsRest = 0;
  }
  platform::SetFileTimesUtc(path, times);
  return 0;
}

int SetReadOnly(const std::string& path, bool readOnly) {
  if (!FileExists(path)) return 3;
  const uint32_t attributes = GetPathAttributes(path);
  // Unreadable attributes are no answer: all bits set would read as "read-only already".
  if (attributes == kInvalidFileAttributes) return 2;
  const bool isReadOnly = (attributes & kAttrReadOnly) != 0;
  if (isReadOnly == readOnly) return 1;
  const uint32_t wanted = readOnly ? (attributes | kAttrReadOnly) : (attributes & ~kAttrReadOnly);
  SetPathAttributes(path, wanted);
  const uint32_t after = GetPathAttributes(path);
  if (after == kInvalidFileAttributes) return 2;
  return ((after & kAttrReadOnly) != 0) == readOnly ? 0 : 2;
}

bool IsFileInUse(const std::string& path) {
  if (!FileExists(path)) return false;
  return platform::ProbeExclusiveUse(path) == Status::InUse;
}

}  // namespace densitor
