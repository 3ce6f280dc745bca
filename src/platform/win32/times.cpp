// Win32 backend of times.h. Only Win32 code belongs here.

#include "platform/times.h"

#include <io.h>

#include <cstdio>
#include <ctime>

#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

namespace {

FILETIME ToWindows(const FileTime& ft) {
  FILETIME result;
  result.dwLowDateTime = ft.dwLowDateTime;
  result.dwHighDateTime = ft.dwHighDateTime;
  return result;
}

}  // namespace

namespace win32 {

FileTime FromWindows(const FILETIME& ft) {
  FileTime result;
  result.dwLowDateTime = ft.dwLowDateTime;
  result.dwHighDateTime = ft.dwHighDateTime;
  return result;
}

}  // namespace win32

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

Status SetStreamTimesUtc(std::FILE* file, const FileTimesUtc& times) {
  if (file == nullptr || std::fflush(file) != 0) return Status::InvalidArgument;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return Status::InvalidArgument;
  // Stamps set through a handle are not moved again by the system when that handle, which wrote
  // the file, is closed.
  FILETIME creation = ToWindows(times.creation);
  FILETIME lastAccess = ToWindows(times.lastAccess);
  FILETIME lastWrite = ToWindows(times.lastWrite);
  return SetFileTime(handle, times.hasCreation ? &creation : nullptr, &lastAccess, &lastWrite) != 0
             ? Status::Ok
             : LastError();
}

Status MaySetFileTimes(const std::string& path) {
  HANDLE handle = win32::OpenForQuery(path, FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Status::Ok;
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

}  // namespace densitor::platform
