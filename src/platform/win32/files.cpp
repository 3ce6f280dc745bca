// Win32 backend of files.h. Only Win32 code belongs here.

#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/temporary_names.h"
#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

Status OpenFile(const std::string& path, const char* mode, std::FILE*& file) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  std::wstring wideMode(mode, mode + std::strlen(mode));  // ASCII letters
  std::FILE* opened = _wfopen(wide.c_str(), wideMode.c_str());
  if (opened == nullptr) return FromCrtErrno(errno);
  file = opened;
  return Status::Ok;
}

namespace {

uint64_t StampOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME StampFrom(uint64_t stamp) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(stamp);
  time.dwHighDateTime = static_cast<DWORD>(stamp >> 32);
  return time;
}

}  // namespace

Status QuietReader::Open(const std::string& path) {
  Close();
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // The right to set the stamps (not to write the data) lets the handle keep the last access.
  HANDLE handle = OpenPath(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShare, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL);
  keepAccess_ = handle != INVALID_HANDLE_VALUE;
  if (!keepAccess_) {
    handle = OpenPath(path, GENERIC_READ, kShare, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Status::InvalidArgument;
  }
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(handle, &length)) {
    const Status status = LastError();
    CloseHandle(handle);
    return status;
  }
  size_ = static_cast<uint64_t>(length.QuadPart);
  if (keepAccess_) {
    FILETIME access{};
    keepAccess_ = GetFileTime(handle, nullptr, &access, nullptr) != 0;
    keptAccess_ = StampOf(access);
    // All bits set: the system notes no access through this handle.
    const FILETIME noUpdate = StampFrom(~uint64_t{0});
    if (keepAccess_) SetFileTime(handle, nullptr, &noUpdate, nullptr);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    const Status status = FromCrtErrno(errno);
    CloseHandle(handle);
    return status;
  }
  file_ = _fdopen(fd, "rb");
  if (file_ != nullptr) return Status::Ok;
  const Status status = FromCrtErrno(errno);
  _close(fd);
  return status;
}

namespace {

// Reads up to `size` bytes of the stream's file from `offset` on; fewer only at its end.
Status SeekAndRead(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                   std::size_t& got) {
  got = 0;
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      _fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) {
    return FromCrtErrno(errno);
  }
  got = std::fread(data, 1, size, file);
  return got == size || std::ferror(file) == 0 ? Status::Ok : Status::IoError;
}

}  // namespace

Status QuietReader::ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (file_ == nullptr) return Status::InvalidArgument;
  return SeekAndRead(file_, offset, data, size, got);
}

Status QuietReader::CopyTo(uint64_t, uint64_t, std::FILE*, uint64_t& copied) {
  copied = 0;  // the caller copies through its own memory
  return file_ == nullptr ? Status::InvalidArgument : Status::Unsupported;
}

bool QuietReader::Holds(const FileFacts& facts) const {
  if (file_ == nullptr) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return facts.id == IdOf(info) && facts.size == size_ && size == size_ &&
         FileTimeToU64(facts.times.lastWrite) == StampOf(info.ftLastWriteTime);
}

Status QuietReader::Examine(const std::string&, FileFacts&) const {
  return Status::Unsupported;
}

Status QuietReader::ProbeOtherWriters(const std::string& path) {
  // The reader's handle may not write, so it does not stand in the probe's way.
  return platform::ProbeOtherWriters(path);
}

void QuietReader::Close() {
  size_ = 0;
  if (file_ == nullptr) return;
  if (keepAccess_) {
    // Put back whatever the system did: not every file system honours the request (a Linux one
    // under Wine notes the read at once), and the handle's own view of the stamp may lag.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    const FILETIME kept = StampFrom(keptAccess_);
    if (handle != INVALID_HANDLE_VALUE) SetFileTime(handle, nullptr, &kept, nullptr);
  }
  std::fclose(file_);
  file_ = nullptr;
}

Status FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return FromCrtErrno(errno);
  return _commit(_fileno(file)) == 0 ? Status::Ok : FromCrtErrno(errno);  // FlushFileBuffers
}

Status ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got) {
  got = 0;
  if (std::fflush(file) != 0) return FromCrtErrno(errno);
  return SeekAndRead(file, offset, data, size, got);
}

Status DuplicateStream(std::FILE* file, std::FILE*& copy) {
  if (file == nullptr || std::fflush(file) != 0) return Status::InvalidArgument;
  const int fd = _dup(_fileno(file));
  if (fd < 0) return Status::IoError;
  std::FILE* opened = _fdopen(fd, "r+b");
  if (opened == nullptr) {
    _close(fd);
    return Status::IoError;
  }
  copy = opened;
  return Status::Ok;
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::_fileno(file);
  if (descriptor < 0) return false;
  const intptr_t handle = ::_get_osfhandle(descriptor);
  if (handle == -1) return false;
  return ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

Status TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return FromCrtErrno(errno);
  if (size > static_cast<uint64_t>(INT64_MAX)) return Status::InvalidArgument;
  const errno_t error = _chsize_s(_fileno(file), static_cast<long long>(size));  // keeps the position
  return FromCrtErrno(error);
}

namespace {

// A new file beside `beside` named as TemporaryName makes it with `suffix`, open for writing. Its
// share mode lets others read it but not write, rename or delete it while it is open.
Status CreateUniqueBeside(const std::string& beside, const char* suffix, std::string& path,
                          std::FILE*& file) {
  std::string folder = FolderWithSeparator(beside);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t low = 0;
    uint64_t high = 0;
    FreshRandomBits(low, high);
    std::string candidate = folder + TemporaryName(low, high, suffix);
    // CREATE_NEW fails when the name exists: the file is ours alone.
    HANDLE handle = OpenPath(candidate, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return FromError(error);
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd == -1) {
      const Status status = FromCrtErrno(errno);
      CloseHandle(handle);
      RemoveFile(candidate);
      return status;
    }
    std::FILE* opened = _fdopen(fd, "w+b");
    if (opened == nullptr) {
      const Status status = FromCrtErrno(errno);
      _close(fd);
      RemoveFile(candidate);
      return status;
    }
    path = candidate;
    file = opened;
    return Status::Ok;
  }
  return Status::AlreadyExists;
}

}  // namespace

Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file,
                            const FileSettings*) {
  return CreateUniqueBeside(beside, ".tmp", tempPath, file);
}

// An open that shares nothing, and removes the file when closed, fails while any other handle
// holds it.
Status RemoveUnlessHeld(const std::string& path) {
  HANDLE handle = OpenPath(path, DELETE | FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? Status::InUse : FromError(error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plainFile = GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes &
                          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!plainFile) {
    // Not to be removed after all: take the removal on close back.
    FILE_DISPOSITION_INFO keep{};
    keep.DeleteFile = FALSE;
    SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep);
  }
  return CloseHandle(handle) && plainFile ? Status::Ok : Status::InvalidArgument;
}

namespace {
// Moves a file to a name that must be free; never replaces anything.
bool MoveToFreeName(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  return SystemPath(from, wideFrom) && SystemPath(to, wideTo) &&
         MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}
}  // namespace

Status ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target) {
  // ReplaceFile gives the replacement the target's creation time, attributes and security and
  // renames it over the target. Without a backup name a failure half way may leave the old file
  // deleted (ERROR_UNABLE_TO_MOVE_REPLACEMENT) or under a name of the system's choosing
  // (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), and the caller then removes the only other copy. So the
  // old file goes to a backup name of our own, reserved beside the target by an empty file that
  // ReplaceFile overwrites: after success the backup is deleted; after a failure that left the old
  // file under the backup name it is moved back, and where even that fails it stays there.
  // Both files must be closed. The paths go in their full form: Wine's ReplaceFile fails
  // (error 267) for a bare name and for a path with forward slashes.
  // The reservation is no temporary file of ours: should a kill stop the replace half way, the old
  // file stands under this name, and a later run must not remove it as left behind.
  std::string backup;
  std::FILE* reservation = nullptr;
  const Status reserved = CreateUniqueBeside(target, ".old", backup, reservation);
  if (reserved != Status::Ok) return reserved;
  std::fclose(reservation);
  const std::string fullTarget = FullPath(target);
  const std::string fullReplacement = FullPath(replacement);
  const std::string fullBackup = FullPath(backup);
  std::wstring wideTarget, wideReplacement, wideBackup;
  const bool replaced = SystemPath(fullTarget, wideTarget) &&
                        SystemPath(fullReplacement, wideReplacement) &&
                        SystemPath(fullBackup, wideBackup) &&
                        ReplaceFileW(wideTarget.c_str(), wideReplacement.c_str(),
                                     wideBackup.c_str(), 0, nullptr, nullptr) != 0;
  const DWORD error = replaced ? ERROR_SUCCESS : GetLastError();
  const Status status = replaced                   ? Status::Ok
                        : error == ERROR_SUCCESS ? Status::IoError
                                                 : FromError(error);
  uint32_t attributes = 0;
  if (replaced || QueryAttributes(target, attributes) == Status::Ok) {
    // The target holds its new content, or its old one after a failure; the backup is the old
    // file or the empty reservation.
    RemoveFile(backup);
    return status;
  }
  // The target's name is free: the old file stands under the backup name.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveToFreeName(backup, target);
  return status;
}

Status ReplaceCarried(const std::string& replacement, const std::string& target) {
  return ReplaceFileKeepingMetadata(replacement, target);
}

const bool kReplaceKeepsStampsAndMode = false;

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
  std::wstring wideFrom, wideTo;
  const BOOL moved = SystemPath(from, wideFrom) && SystemPath(to, wideTo) &&
                     MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags);
  if (moved) return Status::Ok;
  const Status status = LastError();
  if (clearTarget) SetAttributesOf(to, targetAttributes & ~kUnsettableAttributes);
  return status;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
Status SyncFolderOf(const std::string&) { return Status::Ok; }

Status RemoveFile(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return DeleteFileW(wide.c_str()) ? Status::Ok : LastError();
}

Status RemoveLink(const std::string& path) {
  std::wstring wide;
  if (!win32::SystemPath(path, wide)) return win32::LastError();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Status::InvalidArgument;
  // A link to a folder (symbolic link or junction) goes as a folder entry, one to a file as a file;
  // neither call follows the link.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? ::RemoveDirectoryW(wide.c_str())
                           : ::DeleteFileW(wide.c_str());
  return removed ? Status::Ok : win32::LastError();
}

Status ProbeOtherWriters(const std::string& path) {
  // Sharing read and delete but not writing: the open fails while any handle may write.
  HANDLE handle = win32::OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();  // a sharing violation is InUse
  CloseHandle(handle);
  return Status::Ok;
}

Status ProbeExclusiveUse(const std::string& path) {
  HANDLE handle = OpenPath(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Status::Ok;
}

}  // namespace densitor::platform
