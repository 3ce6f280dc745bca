// Win32 backend of the file services (file_services.h). Only Win32 code belongs here.
//
// Paths are ANSI texts for the ...A calls; from MAX_PATH - 12 bytes on they go to the ...W call of
// the same service in their "\\?\" form, which takes up to 32767 characters.

#include "fileutil/platform/file_services.h"

#include "fileutil/platform/platform.h"

#include "fileutil/platform/win32/win32_internal.h"

#include <string>

namespace densitor::platform {

namespace {

using win32::IsLong;
using win32::LastError;
using win32::LongForm;

// Runs the narrow call for a short path and the wide call with the long form otherwise.
template <typename Narrow, typename Wide>
auto ByLength(const std::string& path, Narrow narrow, Wide wide) -> decltype(narrow(path.c_str())) {
  // One of the two callables runs, and its result comes back unchanged, so after a failed call the
  // callers can still read the system's error through LastError().
  if (!IsLong(path)) return narrow(path.c_str());
  std::wstring longForm;
  if (!LongForm(path, longForm)) {
    // LongForm can fail without any system call, for instance on an overlong text, so an error is
    // set here for the caller's LastError() to find.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    // The value-initialized result is 0, which is FALSE for the BOOL calls passed in, so a path
    // that cannot be converted looks like a failed call.
    return decltype(narrow(path.c_str())){};
  }
  return wide(longForm.c_str());
}

HANDLE OpenExisting(const std::string& path, DWORD access, DWORD share, DWORD flags) {
  return win32::OpenPath(path, access, share, OPEN_EXISTING, flags);
}

// ByLength does not fit here: its failure value is 0, while the callers test for
// INVALID_FILE_ATTRIBUTES.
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

// Masked out of attributes that were read before they are set again: a read-only folder's 0x11
// becomes 0x01.
constexpr DWORD kUnsettableAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                        FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT |
                                        FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

}  // namespace

// Looks twice: the attributes of the name itself tell whether it is a link, then a handle gives
// the rest. With followLink a link therefore has isLink set while folder flag, size and index
// describe its target, and a link whose target is gone fails at the open.
Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  BOOL found = ByLength(
      path, [&](const char* p) { return GetFileAttributesExA(p, GetFileExInfoStandard, &data); },
      [&](const wchar_t* p) { return GetFileAttributesExW(p, GetFileExInfoStandard, &data); });
  if (!found) return LastError();
  info = ItemInfo{};
  info.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // CreateFile opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; without it a lookup of a
  // folder would fail.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!followLink) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = OpenExisting(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, flags);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION byHandle{};
  const bool ok = GetFileInformationByHandle(handle, &byHandle) != 0;
  // Taken before CloseHandle, which may change the thread's last error.
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(handle);
  if (!ok) return status;
  info.isFolder = (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link to a file that was opened without following it counts as regular too; isLink tells it
  // apart.
  info.isRegular = !info.isFolder && (byHandle.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  info.size = info.isFolder ? 0
                            : (static_cast<uint64_t>(byHandle.nFileSizeHigh) << 32) |
                                  byHandle.nFileSizeLow;
  info.volume = byHandle.dwVolumeSerialNumber;
  // Volume and index together identify the file, so two hard links to one file give the same pair.
  info.index = (static_cast<uint64_t>(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow;
  return Status::Ok;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
  // MoveFileEx refuses to replace a read-only file: the bit goes for the rename and comes back
  // when the rename fails.
  const DWORD targetAttributes = AttributesOf(to);
  // A missing target, a folder or a writable file needs no preparation and is left untouched.
  const bool clearTarget = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                           (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                           (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (clearTarget &&
      !SetAttributesOf(to, (targetAttributes & ~kUnsettableAttributes) & ~FILE_ATTRIBUTE_READONLY)) {
    return LastError();
  }
  // MOVEFILE_COPY_ALLOWED is absent, so a rename to another volume fails instead of becoming a
  // copy.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  BOOL moved = FALSE;
  // The call takes both names in one width, so a single long path sends both through the wide
  // form.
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
  // Saved first, because restoring the attributes below can overwrite the last error.
  const Status status = LastError();
  // The outcome of the restore is ignored: the caller learns why the rename failed. After a
  // successful rename nothing is restored, and the new file keeps its own attributes.
  if (clearTarget) SetAttributesOf(to, targetAttributes & ~kUnsettableAttributes);
  return status;
}

// Creates one level; a missing parent or an existing item of that name is reported as a failure.
Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  BOOL made = ByLength(
      path, [](const char* p) { return CreateDirectoryA(p, nullptr); },
      [](const wchar_t* p) { return CreateDirectoryW(p, nullptr); });
  return made ? Status::Ok : LastError();
}

// Carries over attribute bits such as read-only and hidden; the security descriptor of the
// destination is not touched.
Status CopyAccessSettings(const std::string& from, const std::string& to) {
  const DWORD attributes = AttributesOf(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  return SetAttributesOf(to, attributes & ~kUnsettableAttributes) ? Status::Ok : LastError();
}

// FILE_ATTRIBUTE_NORMAL stands for no other attribute, so this clears read-only, hidden, system
// and archive.
Status ApplyNewFileSettings(const std::string& path) {
  return SetAttributesOf(path, FILE_ATTRIBUTE_NORMAL) ? Status::Ok : LastError();
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
Status SyncFolderOf(const std::string&) { return Status::Ok; }

// Share mode 0 makes the open fail while another handle has the file open for reading, writing or
// deleting. The handle is closed at once, so Ok describes that moment and reserves nothing.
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

// Reports what the calling user may still use, which a disk quota can make smaller than the free
// space of the volume. On failure the output is 0.
Status FreeBytesOfLetter(char letter, uint64_t& freeToCaller) {
  freeToCaller = 0;
  const char name[] = {letter, ':', '\0'};
  ULARGE_INTEGER caller{}, total{}, free{};
  if (!GetDiskFreeSpaceExA(name, &caller, &total, &free)) return LastError();
  freeToCaller = caller.QuadPart;
  return Status::Ok;
}

}  // namespace densitor::platform
