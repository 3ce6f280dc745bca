// Win32 backend of the file services (file_services.h). Only Win32 code belongs here.
//
// Paths are ANSI texts for the ...A calls; from MAX_PATH - 12 bytes on they go to the ...W call of
// the same service in their "\\?\" form, which takes up to 32767 characters.

#include "fileutil/platform/file_services.h"

#include "fileutil/platform/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace densitor::platform {

namespace {

Status FromError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return Status::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return Status::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return Status::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Status::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Status::AlreadyExists;
    case ERROR_DIR_NOT_EMPTY: return Status::NotEmpty;
    case ERROR_DIRECTORY: return Status::NotAFolder;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Status::NoSpace;
    case ERROR_FILENAME_EXCED_RANGE: return Status::NameTooLong;
    case ERROR_NOT_SAME_DEVICE: return Status::CrossDevice;
    case ERROR_NOT_READY:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_CONNECTION_UNAVAIL: return Status::NotReady;
    case ERROR_NOT_CONNECTED: return Status::NotConnected;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return Status::InvalidArgument;
    case ERROR_NOT_SUPPORTED: return Status::Unsupported;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return Status::OutOfMemory;
    default: return Status::IoError;
  }
}

Status LastError() { return FromError(GetLastError()); }

constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
constexpr std::size_t kWidePathLimit = 32767;

// The "\\?\" form of a path: absolute, backslashes only, "." and ".." resolved.
bool LongForm(const std::string& path, std::wstring& result) {
  if (path.empty() || path.size() > kWidePathLimit) return false;
  const int length = static_cast<int>(path.size());
  int chars = MultiByteToWideChar(CP_ACP, 0, path.data(), length, nullptr, 0);
  if (chars <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(chars), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path.data(), length, wide.data(), chars) != chars) {
    return false;
  }
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    result = wide;
    return true;
  }
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > kWidePathLimit) return false;
  std::wstring full(needed, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (got == 0 || got >= needed) return false;
  full.resize(got);
  result = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return true;
}

bool IsLong(const std::string& path) { return path.size() >= kLongPathFrom; }

// Runs the narrow call for a short path and the wide call with the long form otherwise.
template <typename Narrow, typename Wide>
auto ByLength(const std::string& path, Narrow narrow, Wide wide) -> decltype(narrow(path.c_str())) {
  if (!IsLong(path)) return narrow(path.c_str());
  std::wstring longForm;
  if (!LongForm(path, longForm)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return decltype(narrow(path.c_str())){};
  }
  return wide(longForm.c_str());
}

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  HANDLE handle = ByLength(
      path,
      [&](const char* p) {
        return CreateFileA(p, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
      },
      [&](const wchar_t* p) {
        return CreateFileW(p, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
      });
  return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

DWORD AttributesOf(const std::string& path) {
  if (!IsLong(path)) return GetFileAttributesA(path.c_str());
  std::wstring longForm;
  return LongForm(path, longForm) ? GetFileAttributesW(longForm.c_str()) : INVALID_FILE_ATTRIBUTES;
}

bool SetAttributesOf(const std::string& path, DWORD attributes) {
  return ByLength(
             path, [&](const char* p) { return SetFileAttributesA(p, attributes); },
             [&](const wchar_t* p) { return SetFileAttributesW(p, attributes); }) != 0;
}

constexpr DWORD kUnsettableAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                        FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT |
                                        FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

}  // namespace

Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  BOOL found = ByLength(
      path, [&](const char* p) { return GetFileAttributesExA(p, GetFileExInfoStandard, &data); },
      [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data); });
  if (!found) return LastError();
  info = ItemInfo{};
  info.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = OpenExisting(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, flags);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION byHandle{};
  const bool ok = GetFileInformationByHandle(handle, &byHandle) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(handle);
  if (!ok) return status;
  info.isFolder = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isFolder && (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  info.size = info.isFolder ? 0
                            : (static_cast<uint64_t>(byHandle.nFileSizeHigh) << 32) |
                                  byHandle.nFileSizeLow;
  info.volume = byHandle.dwVolumeSerialNumber;
  info.index = (static_cast<uint64_t>(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow;
  return Status::Ok;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
  // MoveFileEx refuses to replace a read-only file: the bit goes for the rename and comes back
  // when the rename fails.
  const DWORD targetAttributes = AttributesOf(to);
  const bool clearTarget = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                           (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                           (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (clearTarget &&
      !SetAttributesOf(to, (targetAttributes & ~kUnsettableAttributes) & ~FILE_ATTRIBUTE_READONLY)) {
    return LastError();
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  BOOL moved = FALSE;
  if (!IsLong(from) && !IsLong(to)) {
    moved = MoveFileExA(from.c_str(), to.c_str(), flags);
  } else {
    std::wstring wideFrom, wideTo;
    if (LongForm(from, wideFrom) && LongForm(to, wideTo)) {
      moved = MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags);
    } else {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
  }
  if (moved) return Status::Ok;
  const Status status = LastError();
  if (clearTarget) SetAttributesOf(to, targetAttributes & ~kUnsettableAttributes);
  return status;
}

Status RemoveFileStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  BOOL removed = ByLength(
      path, [](const char* p) { return DeleteFileA(p); },
      [](const wchar_t* p) { return DeleteFileW(p); });
  return removed ? Status::Ok : LastError();
}

Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  BOOL made = ByLength(
      path, [](const char* p) { return CreateDirectoryA(p, nullptr); },
      [](const wchar_t* p) { return CreateDirectoryW(p, nullptr); });
  return made ? Status::Ok : LastError();
}

Status CopyAccessSettings(const std::string& from, const std::string& to) {
  const DWORD attributes = AttributesOf(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return SetAttributesOf(to, attributes & ~kUnsettableAttributes) ? Status::Ok : LastError();
}

Status ApplyNewFileSettings(const std::string& path) {
  return SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL) ? Status::Ok : LastError();
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
Status SyncFolderOf(const std::string&) { return Status::Ok; }

Status ProbeExclusiveUse(const std::string& path) {
  HANDLE handle = OpenExisting(path, GENERIC_READ, 0, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Status::Ok;
}

uint32_t DriveTypeOfLetter(char letter) {
  const char root[] = {letter, ':', '\\', '\0'};
  return GetDriveTypeA(root);
}

Status FreeBytesOfLetter(char letter, uint64_t& freeToCaller) {
  freeToCaller = 0;
  const char name[] = {letter, ':', '\0'};
  ULARGE_INTEGER caller{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(name, &caller, &total, &free)) return LastError();
  freeToCaller = caller.QuadPart;
  return Status::Ok;
}

}  // namespace densitor::platform
