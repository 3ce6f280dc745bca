// Win32 backend of the platform layer: file times, broken-down time and waiting.
// Only Win32 code belongs here.

#include "platform/platform.h"

#include "platform/win32/win32_internal.h"

#include <ctime>

namespace densitor {
namespace platform {

using namespace win32;

namespace {

FILETIME ToWindows(const FileTime& ft) {
  FILETIME result;
  result.dwLowDateTime = ft.dwLowDateTime;
  result.dwHighDateTime = ft.dwHighDateTime;
  return result;
}

FileTime FromWindows(const FILETIME& ft) {
  FileTime result;
  result.dwLowDateTime = ft.dwLowDateTime;
  result.dwHighDateTime = ft.dwHighDateTime;
  return result;
}

}  // namespace

Status GetFileTimesUtc(const std::string& path, FileTimesUtc& times) {
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  FILETIME creation{}, lastAccess{}, lastWrite{};
  const bool ok = GetFileTime(file, &creation, &lastAccess, &lastWrite) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(file);
  if (!ok) return status;
  times.creation = FromWindows(creation);
  times.lastAccess = FromWindows(lastAccess);
  times.lastWrite = FromWindows(lastWrite);
  times.creationNsRest = times.lastAccessNsRest = times.lastWriteNsRest = 0;
  times.hasCreation = true;
  return Status::Ok;
}

Status ExamineFile(const std::string& path, FileFacts& facts) {
  // One handle answers all but the attribute bits. It is opened with the right to write attributes where this process
  // has it, which is what MaySetFileTimes asks, else with the right to read them alone.
  facts.maySetTimes = true;
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) {
    facts.maySetTimes = false;
    file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return LastError();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(file);
  if (!ok) return status;
  facts.times.creation = FromWindows(info.ftCreationTime);
  facts.times.lastAccess = FromWindows(info.ftLastAccessTime);
  facts.times.lastWrite = FromWindows(info.ftLastWriteTime);
  facts.times.creationNsRest = facts.times.lastAccessNsRest = facts.times.lastWriteNsRest = 0;
  facts.times.hasCreation = true;
  // The attribute bits as QueryAttributes reads them (the handle's may differ: Wine marks names
  // beginning with '.' hidden only there).
  uint32_t attributes = 0;
  const Status queried = QueryAttributes(path, attributes);
  if (queried != Status::Ok) return queried;
  facts.attributes = attributes & ~kAttrReparsePoint;
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  facts.identity.volume = info.dwVolumeSerialNumber;
  facts.identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  facts.links = info.nNumberOfLinks > 0 ? info.nNumberOfLinks : 1;
  return Status::Ok;
}

Status ExamineForWrite(const std::string& path, std::string& target, FileFacts& facts) {
  target = ResolveForWrite(path);
  return ExamineFile(target, facts);
}

Status SetFileTimesUtc(const std::string& path, const FileTimesUtc& times) {
  // Writing the stamps needs only the right to write attributes: unlike GENERIC_WRITE this works
  // on read-only files and on folders too, as the POSIX backend does.
  HANDLE file = OpenForQuery(path, FILE_WRITE_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  FILETIME creation = ToWindows(times.creation);
  FILETIME lastAccess = ToWindows(times.lastAccess);
  FILETIME lastWrite = ToWindows(times.lastWrite);
  Status status = SetFileTime(file, times.hasCreation ? &creation : nullptr, &lastAccess,
                              &lastWrite) != 0
                      ? Status::Ok
                      : LastError();
  if (!CloseHandle(file) && status == Status::Ok) status = LastError();
  return status;
}

bool LocalTime(int64_t seconds, std::tm& out) {
  const __time64_t t = seconds;
  return _localtime64_s(&out, &t) == 0;
}

bool UtcTime(int64_t seconds, std::tm& out) {
  const __time64_t t = seconds;
  return _gmtime64_s(&out, &t) == 0;
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
}  // namespace densitor
