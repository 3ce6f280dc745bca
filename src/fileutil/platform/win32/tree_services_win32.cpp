// Win32 backend of the folder-tree services. Only Win32 and C run-time code belongs here.

#include "fileutil/platform/tree_services.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <vector>

namespace densitor::platform {

namespace {

Status FromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return Status::NotFound;
    case ERROR_ACCESS_DENIED: return Status::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Status::InUse;
    case ERROR_DIR_NOT_EMPTY: return Status::NotEmpty;
    case ERROR_DIRECTORY: return Status::NotAFolder;
    case ERROR_FILENAME_EXCED_RANGE: return Status::NameTooLong;
    case ERROR_NOT_READY: return Status::NotReady;
    default: return Status::IoError;
  }
}

}  // namespace

bool IsRootOfFileSystem(const std::string& path) {
  if (path.empty()) return false;
  DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::vector<char> full(needed + 1);
  DWORD length = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
  if (length == 0 || length >= full.size()) return false;
  // A drive root is "X:\"; a share root (\\server\share) is no fixed disk.
  if (length != 3 || full[1] != ':' || (full[2] != '\\' && full[2] != '/')) return false;
  return ::GetDriveTypeA(full.data()) == DRIVE_FIXED;
}

Status RemoveLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FromLastError(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Status::InvalidArgument;
  // A link to a folder (symbolic link or junction) goes as a folder entry, one to a file as a file;
  // neither call follows the link.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? ::RemoveDirectoryA(path.c_str())
                           : ::DeleteFileA(path.c_str());
  return removed ? Status::Ok : FromLastError(::GetLastError());
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::_fileno(file);
  if (descriptor < 0) return false;
  const intptr_t handle = ::_get_osfhandle(descriptor);
  if (handle == -1) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

}  // namespace densitor::platform
