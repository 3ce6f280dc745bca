// Win32 backend of the file services (file_services.h). Only Win32 code belongs here.
//
// Paths are UTF-8 texts; they reach the ...W calls as UTF-16, from MAX_PATH - 12 characters on in
// their "\\?\" form, which takes up to 32767 characters.

#include "platform/file_services.h"

#include "platform/platform.h"

#include "platform/win32/win32_internal.h"

#include <string>

namespace densitor::platform {

namespace {

using win32::AttributesOf;
using win32::kUnsettableAttributes;
using win32::LastError;
using win32::SystemPath;

// Runs the wide call with the path's system form; a path that has none fails with the thread's
// last error set.
template <typename Wide>
auto WithSystemPath(const std::string& path, Wide wide) -> decltype(wide(L"")) {
  // The fallback is the zero value of whatever `wide` returns, so this suits calls where zero
  // means failure, such as those returning BOOL; a HANDLE would come back as null, not
  // INVALID_HANDLE_VALUE. The pointer handed to `wide` is valid only during the call.
  std::wstring systemPath;
  if (!SystemPath(path, systemPath)) return decltype(wide(L"")){};
  return wide(systemPath.c_str());
}

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  return win32::OpenPath(path, access, share, OPEN_EXISTING, flags);
}

// Replaces the whole set of attributes, so a caller must pass the bits it wants kept as well.
bool SetAttributesOf(const std::string& path, DWORD attributes) {
  return WithSystemPath(path,
                        [&](const wchar_t* p) { return SetFileAttributesW(p, attributes); }) != 0;
}

}  // namespace

// Asks twice: by name for the link bit, then through a handle for the rest, which describes the
// target or the link itself as `followLink` says.
Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  BOOL found = WithSystemPath(
      path, [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data); });
  if (!found) return LastError();
  // Cleared only once the name was found. If a later step fails, as for a followed link whose
  // target is gone, `info` holds nothing but isLink.
  info = ItemInfo{};
  info.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Without backup semantics a folder cannot be opened at all.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = OpenExisting(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, flags);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION byHandle{};
  const bool ok = GetFileInformationByHandle(handle, &byHandle) != 0;
  // The error is taken before CloseHandle can change it.
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(handle);
  if (!ok) return status;
  info.isFolder = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.isRegular = !info.isFolder && (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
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
  // A missing target reads as INVALID_FILE_ATTRIBUTES, which has all bits set and would otherwise
  // pass for read-only.
  const bool clearTarget = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                           (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                           (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (clearTarget &&
      !SetAttributesOf(to, (targetAttributes & ~kUnsettableAttributes) & ~FILE_ATTRIBUTE_READONLY)) {
    return LastError();
  }
  // MOVEFILE_COPY_ALLOWED is left out, so a file is not copied to another volume: the call fails
  // and the status is CrossDevice. SyncFolderOf depends on the write-through flag.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  std::wstring wideFrom, wideTo;
  const BOOL moved = SystemPath(from, wideFrom) && SystemPath(to, wideTo) &&
                     MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags);
  if (moved) return Status::Ok;
  // Must come before the attributes are restored, as that call may overwrite the last error.
  const Status status = LastError();
  if (clearTarget) SetAttributesOf(to, targetAttributes & ~kUnsettableAttributes);
  return status;
}

// Creates the last folder of the path only: a missing parent gives NotFound, a name already taken
// AlreadyExists.
Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  BOOL made = WithSystemPath(path, [](const wchar_t* p) { return CreateDirectoryW(p, nullptr); });
  return made ? Status::Ok : LastError();
}

// Carries over attribute bits such as read-only; access control lists are neither read nor
// written.
Status CopyAccessSettings(const std::string& from, const std::string& to) {
  const DWORD attributes = AttributesOf(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return SetAttributesOf(to, attributes & ~kUnsettableAttributes) ? Status::Ok : LastError();
}

// FILE_ATTRIBUTE_NORMAL stands for no other attribute, so read-only, hidden and system bits are
// cleared.
Status ApplyNewFileSettings(const std::string& path) {
  return SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL) ? Status::Ok : LastError();
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
Status SyncFolderOf(const std::string&) { return Status::Ok; }

// Sharing nothing makes the open fail with InUse while another handle reads or writes the file.
// The handle is closed at once, so the answer holds for that moment only.
Status ProbeExclusiveUse(const std::string& path) {
  HANDLE handle = OpenExisting(path, GENERIC_READ, 0, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Status::Ok;
}

// GetDriveTypeW wants the root with its backslash, so 'C' becomes "C:\".
uint32_t DriveTypeOfLetter(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\',
                         L'\0'};
  return GetDriveTypeW(root);
}

Status FreeBytesOfLetter(char letter, uint64_t& freeToCaller) {
  freeToCaller = 0;
  const wchar_t name[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\0'};
  ULARGE_INTEGER caller{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(name, &caller, &total, &free)) return LastError();
  // The share open to the calling user, which disk quotas can make smaller than the free space of
  // the volume; on failure the result stays 0.
  freeToCaller = caller.QuadPart;
  return Status::Ok;
}

}  // namespace densitor::platform
