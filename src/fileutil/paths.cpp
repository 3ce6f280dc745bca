// Paths, drives and file probes. The text operations work on bytes and never cut a path; the probes
// and the time and attribute calls go through the platform layer.

#include "fileutil/paths.h"

#include <ctime>

#include "base/ascii.h"
#include "base/calendar.h"
#include "fileutil/reconnect_retry.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/network.h"
#include "platform/times.h"

namespace densitor {

namespace {

bool ProbeWithRetry(const std::string& path, FindRecord& record) {
  platform::DirectorySearch search;
  return SearchWithReconnect(search, path, record);
}

// An exact UTC stamp as local wall-clock FileTime: the local-time conversion applies the UTC offset
// in force at the stamp's own date. The 100-ns ticks below the second are kept. False when the
// stamp has no local calendar date (the output is then left alone).
bool UtcToLocalFileTime(const FileTime& utc, FileTime& local) {
  uint64_t ticks = FileTimeToU64(utc);
  int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  uint64_t subSecond = ticks % kTicksPerSecond;
  std::tm brokenDown{};
  if (!platform::LocalTime(seconds, brokenDown)) return false;
  const std::tm* broken = &brokenDown;
  if (broken->tm_year + 1900 < 1601 || broken->tm_year + 1900 > 30827) return false;
  SystemTime st;
  st.wYear = static_cast<uint16_t>(broken->tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(broken->tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(broken->tm_wday);
  st.wDay = static_cast<uint16_t>(broken->tm_mday);
  st.wHour = static_cast<uint16_t>(broken->tm_hour);
  st.wMinute = static_cast<uint16_t>(broken->tm_min);
  // A leap second (60) has no FileTime of its own; it folds into the last regular second.
  st.wSecond = static_cast<uint16_t>(broken->tm_sec > 59 ? 59 : broken->tm_sec);
  st.wMilliseconds = 0;
  FileTime whole;
  if (!SystemTimeToFileTime(st, whole)) return false;
  local = U64ToFileTime(FileTimeToU64(whole) + subSecond);
  return true;
}

// The reverse: local wall-clock FileTime to UTC with the UTC offset in force at that local date
// (not the one in force now). In the hour that repeats when daylight saving time ends, a wall-clock
// time stands for two instants; the run-time's mktime picks one of them.
bool LocalToUtcFileTime(const FileTime& local, FileTime& utc) {
  SystemTime st;
  if (!FileTimeToSystemTime(local, st)) return false;
  std::tm broken{};
  broken.tm_year = st.wYear - 1900;
  broken.tm_mon = st.wMonth - 1;
  broken.tm_mday = st.wDay;
  broken.tm_hour = st.wHour;
  broken.tm_min = st.wMinute;
  broken.tm_sec = st.wSecond;
  broken.tm_isdst = -1;
  broken.tm_wday = -1;  // mktime sets it on success only; -1 is also a valid time_t
  std::time_t t = std::mktime(&broken);
  if (broken.tm_wday == -1) return false;
  int64_t since1601 = static_cast<int64_t>(t) + kSecondsFrom1601To1970;
  if (since1601 < 0) return false;
  uint64_t subSecond = FileTimeToU64(local) % kTicksPerSecond;
  utc = U64ToFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond + subSecond);
  return true;
}

}  // namespace

// ----- Path texts ------------------------------------------------------------------------------

int SplitPath(const std::string& path, std::string& directory, std::string& name,
              std::string& extension) {
  size_t separator = path.find_last_of("\\/");
  std::string last;
  if (separator == std::string::npos) {
    directory.clear();
    last = path;
  } else {
    directory = path.substr(0, separator);
    last = path.substr(separator + 1);
  }
  size_t dot = last.rfind('.');
  if (dot == std::string::npos) {
    name = last;
    extension.clear();
  } else {
    name = last.substr(0, dot);
    extension = last.substr(dot + 1);
  }
  return 0;
}

std::string GetDirectoryPart(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  return directory;
}

std::string GetNameWithoutExtension(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  return name;
}

std::string GetExtension(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  return extension;
}

std::string GetFileNameWithExtension(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  if (extension.empty()) return name;
  return name + "." + extension;
}

std::string GetFileNameWithExtension2(const std::string& path) {
  return GetFileNameWithExtension(path);
}

std::string GetPathWithoutExtension(const std::string& path) {
  std::string directory, name, extension;
  SplitPath(path, directory, name, extension);
  if (directory.empty()) return name;
  return directory + "\\" + name;
}

char GetDriveLetter(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  return UpperAscii(path[0]);
}

std::string UpperCaseGerman(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
  std::string copy = text;
  const auto byteAt = [&copy](std::size_t i) {
    return i < copy.size() ? static_cast<unsigned char>(copy[i]) : 0u;
  };
  const auto isContinuation = [](unsigned byte) { return byte >= 0x80 && byte <= 0xBF; };
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const unsigned byte = byteAt(i);
    if (byte == 0xC3 && (byteAt(i + 1) == 0xA4 || byteAt(i + 1) == 0xB6 || byteAt(i + 1) == 0xBC)) {
      copy[i + 1] = static_cast<char>(byteAt(i + 1) - 0x20);  // UTF-8 ä ö ü -> Ä Ö Ü
      ++i;
      continue;
    }
    switch (byte) {
      case 0xE4:  // ä -> Ä, unless it opens a UTF-8 character
        if (isContinuation(byteAt(i + 1)) && isContinuation(byteAt(i + 2))) {
          i += 2;
        } else {
          copy[i] = static_cast<char>(0xC4);
        }
        break;
      case 0xF6: copy[i] = static_cast<char>(0xD6); break;  // ö -> Ö
      case 0xFC: copy[i] = static_cast<char>(0xDC); break;  // ü -> Ü
      default: break;
    }
  }
  return copy;
}

// ----- Probes and attributes -------------------------------------------------------------------

bool FileExists(const std::string& path) {
  FindRecord record;
  if (!ProbeWithRetry(path, record)) return false;
  return (record.attributes & kAttrDirectory) == 0;
}

uint32_t GetFileLength(const std::string& path) {
  FindRecord record;
  if (!ProbeWithRetry(path, record)) return 0;
  // 4 GiB or more does not fit; the largest value says so instead of the size's low 32 bits.
  return record.fullSize > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(record.fullSize);
}

// The platform layer takes paths of any length the system accepts (on Win32 long paths go to the
// wide calls), so no detour through the working directory is needed for long paths.
uint32_t GetPathAttributes(const std::string& path) {
  uint32_t attributes = 0;
  return platform::QueryAttributes(path, attributes) == Status::Ok ? attributes
                                                                   : kInvalidFileAttributes;
}

bool SetPathAttributes(const std::string& path, uint32_t attributes) {
  return platform::ApplyAttributes(path, attributes) == Status::Ok;
}

// ----- Working directory -----------------------------------------------------------------------

void GetWorkingDirectory(std::string& directory) {
  if (platform::CurrentDirectory(directory) != Status::Ok) directory.clear();
}

int SetWorkingDirectory(const std::string& path) {
  // Only a path that names a drive letter changes the drive; the letter counts in either case.
  char letter = GetDriveLetter(path);
  if (letter >= 'A' && letter <= 'Z') platform::SelectDrive(letter);
  return platform::ChangeDirectory(path) == Status::Ok ? 0 : -1;
}

// ----- File times ------------------------------------------------------------------------------

namespace {
// The three stamps as local wall-clock FileTime values. A last-access or creation stamp that the
// file system does not keep, or that has no local date, becomes a copy of the last-write value.
// False when the last-write stamp itself has no local date (the outputs are then left alone).
bool ToLocalFileTimes(const platform::FileTimesUtc& exact, FileTime& creation,
                      FileTime& lastAccess, FileTime& lastWrite) {
  FileTime write;
  if (!UtcToLocalFileTime(exact.lastWrite, write)) return false;
  FileTime access = write;
  FileTime create = write;
  if (!UtcToLocalFileTime(exact.lastAccess, access)) access = write;
  if (!exact.hasCreation || !UtcToLocalFileTime(exact.creation, create)) create = write;
  creation = create;
  lastAccess = access;
  lastWrite = write;
  return true;
}
}  // namespace

int SaveFileTimes(const std::string& path, FileTime& creation, FileTime& lastAccess,
                  FileTime& lastWrite) {
  platform::FileTimesUtc exact;
  if (platform::GetFileTimesUtc(path, exact) != Status::Ok) return 2;
  if (!ToLocalFileTimes(exact, creation, lastAccess, lastWrite)) return 2;
  return 0;
}

int SaveFileTimes(const std::string& path, SavedFileTimes& times) {
  platform::FileTimesUtc exact;
  if (platform::GetFileTimesUtc(path, exact) != Status::Ok) return 2;
  times.creationTime = FileTime{};
  times.lastAccessTime = FileTime{};
  times.lastWriteTime = FileTime{};
  ToLocalFileTimes(exact, times.creationTime, times.lastAccessTime, times.lastWriteTime);
  times.exact = exact;
  times.valid = true;
  return 0;
}

int RestoreFileTimes(const std::string& path, const FileTime& creation, const FileTime& lastAccess,
                     const FileTime& lastWrite) {
  if (!FileExists(path)) return 0;
  platform::FileTimesUtc exact;
  if (!LocalToUtcFileTime(creation, exact.creation) ||
      !LocalToUtcFileTime(lastAccess, exact.lastAccess) ||
      !LocalToUtcFileTime(lastWrite, exact.lastWrite)) {
    return 0;
  }
  exact.hasCreation = true;
  platform::SetFileTimesUtc(path, exact);
  return 0;
}

int RestoreFileTimes(const std::string& path, const SavedFileTimes& times) {
  if (!times.valid) return 0;
  platform::SetFileTimesUtc(path, times.exact);
  return 0;
}

// ----- Network drives --------------------------------------------------------------------------

ReconnectResult ReconnectDrive(char letter) {
  if (letter == 0) return NoDriveLetter;
  std::string localName;
  localName += letter;
  localName += ':';
  std::string remoteName;
  const platform::NetworkService& network = platform::Network();
  const Status r = network.getConnection(localName, remoteName);
  if (r == Status::Ok) return AlreadyConnected;
  if (r != Status::NotReady) return NotReconnected;  // only a remembered, unavailable connection
  return network.addConnection(localName, remoteName) == Status::Ok ? Reconnected
                                                                    : NotReconnected;
}

}  // namespace densitor
