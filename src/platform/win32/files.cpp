// Win32 backend of the platform layer: attributes, opening, writing and replacing files.
// Only Win32 code belongs here.

#include "platform/platform.h"

#include "platform/win32/win32_internal.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace densitor {
namespace platform {

using namespace win32;

const char kPathSeparator = '\\';

namespace win32 {

DWORD AttributesOf(const std::string& path) {
  std::wstring wide;
  return SystemPath(path, wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace win32

Status QueryAttributes(const std::string& path, uint32_t& attributes) {
  const DWORD found = AttributesOf(path);
  if (found == INVALID_FILE_ATTRIBUTES) return LastError();
  attributes = found;
  return Status::Ok;
}

Status ApplyAttributes(const std::string& path, uint32_t attributes) {
  attributes &= ~kUnsettableAttributes;
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return SetFileAttributesW(wide.c_str(), attributes) ? Status::Ok : LastError();
}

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
  const FileIdentity identity{
      info.dwVolumeSerialNumber,
      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return facts.identity == identity && facts.size == size_ && size == size_ &&
         FileTimeToU64(facts.times.lastWrite) == StampOf(info.ftLastWriteTime);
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

namespace {
// What the system records of a file, following links.
Status FileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  const Status status = ok ? Status::Ok : LastError();
  CloseHandle(file);
  return status;
}
}  // namespace

Status HardLinkCount(const std::string& path, uint32_t& count) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Status status = FileInformation(path, info);
  if (status != Status::Ok) return status;
  count = static_cast<uint32_t>(info.nNumberOfLinks);
  return Status::Ok;
}

Status GetFileIdentity(const std::string& path, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  const Status status = FileInformation(path, info);
  if (status != Status::Ok) return status;
  identity.volume = info.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return Status::Ok;
}

std::string ResolveForWrite(const std::string& path) {
  uint32_t attributes = 0;
  if (QueryAttributes(path, attributes) != Status::Ok || (attributes & kAttrReparsePoint) == 0) {
    return path;
  }
  // A link: the system follows it on open and names the final file.
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < buffer.size() || length == 0 || length > (1u << 16)) break;
    buffer.resize(length + 1);
  }
  CloseHandle(file);
  if (length == 0 || length >= buffer.size()) return path;
  std::string resolved = ToUtf8(std::wstring_view(buffer.data(), length));
  // The system answers in its long form: \\?\C:\... or \\?\UNC\server\share\...
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
  if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

namespace {

// A new file beside `beside` named ".densitor-", six letters and digits, and `suffix`, open for
// writing. Its share mode lets others read it but not write, rename or delete it while it is open.
Status CreateUniqueBeside(const std::string& beside, const char* suffix, std::string& path,
                          std::FILE*& file) {
  static std::atomic<unsigned> counter{0};  // files of a folder run are written side by side
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string folder = FolderWithSeparator(beside);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = GetTickCount64() * 6364136223846793005ULL +
                              (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) +
                              (++counter) * 1442695040888963407ULL;
    char letters[7] = {};
    for (int k = 0; k < 6; ++k) {
      letters[k] = kDigits[seed % 36];
      seed /= 36;
    }
    std::string candidate = folder + ".densitor-" + letters + suffix;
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

Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file) {
  return CreateUniqueBeside(beside, ".tmp", tempPath, file);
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

Status RemoveFile(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return DeleteFileW(wide.c_str()) ? Status::Ok : LastError();
}

Status TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return FromCrtErrno(errno);
  if (size > static_cast<uint64_t>(INT64_MAX)) return Status::InvalidArgument;
  const errno_t error = _chsize_s(_fileno(file), static_cast<long long>(size));  // keeps the position
  return FromCrtErrno(error);
}

// The wide calls take 32767 characters with the terminating zero and the "\\?\UNC\" prefix. A
// UTF-8 text takes at most three bytes for each 16-bit unit it stands for, so a longer text never
// fits; a shorter one that still does not fails in the call, with NameTooLong.
std::size_t MaxPathLength() { return 3 * (kWidePathLimit - 9); }

}  // namespace platform
}  // namespace densitor
