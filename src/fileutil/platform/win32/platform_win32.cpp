// Win32 backend of the platform layer, built with mingw-w64 and run on Windows (and under Wine for
// the tests). Only Win32 and C run-time code belongs here.
//
// Paths are ANSI texts and go to the ...A calls and the run-time unchanged; Windows accepts both
// '\\' and '/' as separators. A path too long for those calls (MAX_PATH) goes to the ...W call of
// the same service in its "\\?\" form instead, so deep folders work as well.
//

#include "fileutil/platform/platform.h"
#include "fileutil/platform/name_pattern.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winnetwk.h>

#include <conio.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace densitor {
namespace platform {

const char kPathSeparator = '\\';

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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of a path with its trailing separator, or empty for a bare name.
std::string FolderWithSeparator(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  if (end == 0 && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);  // "C:name"
  return path.substr(0, end);
}

std::string LastComponent(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return path.substr(start);
}

// ----- Long paths ------------------------------------------------------------------------------
// The ...A calls take paths of fewer than MAX_PATH bytes, and CreateDirectoryA 12 fewer (room for
// an 8.3 name). Paths from that length on go to the ...W calls as "\\?\C:\..." or
// "\\?\UNC\server\share\...", which take up to 32767 characters.
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
constexpr std::size_t kWidePathLimit = 32767;

bool IsLong(const std::string& path) { return path.size() >= kLongPathFrom; }

bool ToWide(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > kWidePathLimit) return false;
  const int length = static_cast<int>(text.size());
  int chars = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (chars <= 0) return false;
  wide.assign(static_cast<std::size_t>(chars), L'\0');
  return MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), chars) == chars;
}

std::string ToAnsi(const wchar_t* wide) {
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(bytes - 1));
  return text;
}

// The "\\?\" form of a path: absolute, backslashes only, "." and ".." resolved, since the
// system takes such a path as it stands. False when it cannot be formed; the call then fails.
bool LongForm(const std::string& path, std::wstring& result) {
  std::wstring wide;
  if (!ToWide(path, wide) || wide.empty()) return false;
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
  DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) {
    result = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    result = L"\\\\?\\" + full;
  }
  return true;
}

// Lower-cases a text the way the system compares names (the ANSI code page's case mapping).
std::string LowerName(std::string text) {
  if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The system's search also matches a name through its generated short (8.3) name, so "*.jpg"
// finds "a.jpgx" and "*.jp?" finds "b.jpeg". Every item it delivers for a wildcard pattern is
// therefore checked once more against its long name, without regard to case.
bool LongNameMatches(const std::string& lowerPattern, const char* name) {
  return MatchesNamePattern(lowerPattern, LowerName(name));
}

// CreateFileA, or CreateFileW with the long form of a long path.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  if (!IsLong(path)) {
    return CreateFileA(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  }
  std::wstring wide;
  if (!LongForm(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// A handle on an existing file or folder (following links) for reading or setting its attributes
// and times; opened with every share mode so that it never stands in another opener's way.
HANDLE OpenForQuery(const std::string& path, DWORD access) {
  return OpenPath(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

// Fills a record from the run-time's find data (narrow or wide); false when the name does not fit.
template <typename FindData>
bool FillRecord(const FindData& data, const std::string& name, FindRecord& record) {
  if (name.empty() || name.size() >= sizeof record.name) return false;
  record = FindRecord{};
  // The system's attribute bits as they are; a link or junction carries the reparse bit 0x400.
  record.attributes = data.attrib;
  record.creationTime = FindRecordSeconds(data.time_create);
  record.lastAccessTime = FindRecordSeconds(data.time_access);
  record.lastWriteTime = FindRecordSeconds(data.time_write);
  uint64_t size = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  record.fullSize = size;
  record.size = static_cast<uint32_t>(size);
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

// ----- Start-up and console --------------------------------------------------------------------

bool StartUp() {
  // Probes of empty removable drives report failure instead of asking the user in a dialog, so an
  // unattended run never waits.
  SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // What the application framework needs to start: the module of the program and its command line.
  return GetModuleHandleA(nullptr) != nullptr && GetCommandLineA() != nullptr;
}

int WaitForKey() {
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode)) {
    int key = _getch();  // one key from the console, without echo
    return key == EOF ? -1 : key;
  }
  // Not a console: take a byte only if one is there now, so a pipe whose writer stays silent
  // never holds an unattended run. A file's bytes are there; the null device has none. A pipe
  // that cannot be peeked (Wine's pipes from the host answer PeekNamedPipe with error 50) counts
  // as empty.
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        return -1;
      }
      break;
    }
    case FILE_TYPE_DISK:
      break;
    default:
      return -1;
  }
  unsigned char c = 0;
  DWORD got = 0;
  return ReadFile(input, &c, 1, &got, nullptr) && got == 1 ? c : -1;
}

// ----- Directory search ------------------------------------------------------------------------

struct DirectorySearch::Impl {
  intptr_t handle = -1;
  bool wide = false;         // a long pattern: the wide search
  std::string lowerPattern;  // the last component, lower-cased; empty: no wildcards, no filter

  // The next item the system delivers, false at the end.
  bool Deliver(bool first, const std::string& pattern, FindRecord& record);
  bool Matches(const std::string& name) const {
    return lowerPattern.empty() || LongNameMatches(lowerPattern, name.c_str());
  }
};

bool DirectorySearch::Impl::Deliver(bool first, const std::string& pattern, FindRecord& record) {
  for (;;) {
    if (wide) {
      struct _wfinddata64_t data {};
      if (first) {
        std::wstring widePattern;
        if (!LongForm(pattern, widePattern)) return false;
        handle = _wfindfirst64(widePattern.c_str(), &data);
        if (handle == -1) return false;
      } else if (_wfindnext64(handle, &data) != 0) {
        return false;
      }
      first = false;
      std::string name = ToAnsi(data.name);
      if (Matches(name) && FillRecord(data, name, record)) return true;
    } else {
      struct __finddata64_t data {};
      if (first) {
        handle = _findfirst64(pattern.c_str(), &data);
        if (handle == -1) return false;
      } else if (_findnext64(handle, &data) != 0) {
        return false;
      }
      first = false;
      std::string name = data.name;
      if (Matches(name) && FillRecord(data, name, record)) return true;
    }
  }
}

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->handle != -1) _findclose(impl_->handle);  // narrow and wide alike
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& pattern, FindRecord& record) {
  Close();
  std::string last = LastComponent(pattern);
  if (last.empty()) return false;
  impl_ = new Impl;
  impl_->wide = IsLong(pattern);
  // A name without wildcards is the system's to resolve (short names, trailing dots).
  if (HasWildcards(last)) impl_->lowerPattern = LowerName(last);
  if (impl_->Deliver(true, pattern, record)) return true;
  Close();
  return false;
}

bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->handle == -1) return false;
  return impl_->Deliver(false, std::string(), record);
}

// ----- Attributes ------------------------------------------------------------------------------

uint32_t QueryAttributes(const std::string& path) {
  if (!IsLong(path)) return GetFileAttributesA(path.c_str());
  std::wstring wide;
  return LongForm(path, wide) ? GetFileAttributesW(wide.c_str()) : kInvalidFileAttributes;
}

// Bits that describe what an item is rather than how it is marked. The system does not set them
// through SetFileAttributes and may refuse the call when they are given (the folder bit on a
// file), yet GetFileAttributes reports them, and callers hand its result back.
constexpr DWORD kUnsettableAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                                        FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT |
                                        FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED;

bool ApplyAttributes(const std::string& path, uint32_t attributes) {
  attributes &= ~kUnsettableAttributes;
  if (!IsLong(path)) return SetFileAttributesA(path.c_str(), attributes) != 0;
  std::wstring wide;
  return LongForm(path, wide) && SetFileAttributesW(wide.c_str(), attributes) != 0;
}

// ----- File times ------------------------------------------------------------------------------

bool GetFileTimesUtc(const std::string& path, FileTimesUtc& times) {
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME creation{}, lastAccess{}, lastWrite{};
  bool ok = GetFileTime(file, &creation, &lastAccess, &lastWrite) != 0;
  CloseHandle(file);
  if (!ok) return false;
  times.creation = FromWindows(creation);
  times.lastAccess = FromWindows(lastAccess);
  times.lastWrite = FromWindows(lastWrite);
  times.creationNsRest = times.lastAccessNsRest = times.lastWriteNsRest = 0;
  times.hasCreation = true;
  return true;
}

bool SetFileTimesUtc(const std::string& path, const FileTimesUtc& times) {
  // Writing the stamps needs only the right to write attributes: unlike GENERIC_WRITE this works
  // on read-only files and on folders too, as the POSIX backend does.
  HANDLE file = OpenForQuery(path, FILE_WRITE_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME creation = ToWindows(times.creation);
  FILETIME lastAccess = ToWindows(times.lastAccess);
  FILETIME lastWrite = ToWindows(times.lastWrite);
  bool ok = SetFileTime(file, times.hasCreation ? &creation : nullptr, &lastAccess, &lastWrite) != 0;
  if (!CloseHandle(file)) ok = false;
  return ok;
}

bool LocalTime(int64_t seconds, std::tm& out) {
  const __time64_t t = seconds;
  return _localtime64_s(&out, &t) == 0;
}

bool UtcTime(int64_t seconds, std::tm& out) {
  const __time64_t t = seconds;
  return _gmtime64_s(&out, &t) == 0;
}

// ----- Zero-filled moveable memory -------------------------------------------------------------

MemoryHandle AllocZeroedBlock(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  return LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, bytes);
}
void* LockBlock(MemoryHandle handle) {
  return handle != nullptr ? LocalLock(static_cast<HLOCAL>(handle)) : nullptr;
}
void UnlockBlock(MemoryHandle handle) {
  if (handle != nullptr) LocalUnlock(static_cast<HLOCAL>(handle));
}
void FreeBlock(MemoryHandle handle) {
  if (handle != nullptr) LocalFree(static_cast<HLOCAL>(handle));
}

// ----- Working directory, drives, folders ------------------------------------------------------

bool CurrentDirectory(std::string& directory) {
  std::vector<char> buffer(MAX_PATH + 1);
  while (_getcwd(buffer.data(), static_cast<int>(buffer.size())) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 16)) return false;
    buffer.resize(buffer.size() * 2);
  }
  directory = buffer.data();
  return true;
}

// The current directory is limited to MAX_PATH on Windows, long form or not.
int ChangeDirectory(const std::string& path) { return _chdir(path.c_str()) == 0 ? 0 : -1; }

int GetCurrentDrive() { return _getdrive(); }

int ChangeDrive(int drive) {
  if (drive < 1 || drive > 26) return -1;  // the run-time would treat these as invalid parameters
  return _chdrive(drive) == 0 ? 0 : -1;
}

int MakeFolder(const std::string& path) {
  if (!IsLong(path)) return _mkdir(path.c_str()) == 0 ? 0 : -1;
  std::wstring wide;
  return LongForm(path, wide) && _wmkdir(wide.c_str()) == 0 ? 0 : -1;
}

int RemoveFolder(const std::string& path) {
  if (!IsLong(path)) return _rmdir(path.c_str()) == 0 ? 0 : -1;
  std::wstring wide;
  return LongForm(path, wide) && _wrmdir(wide.c_str()) == 0 ? 0 : -1;
}

uint32_t DriveType(const std::string& rootPath) {
  // The system wants a root with its backslash; a bare "C:" names the current folder of C.
  std::string root = rootPath;
  if (root.size() == 2 && root[1] == ':') root += '\\';
  return GetDriveTypeA(root.empty() ? nullptr : root.c_str());
}

bool DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                   uint64_t& totalFree) {
  ULARGE_INTEGER caller{}, total{}, free{};
  if (IsLong(path)) {
    std::wstring wide;
    if (!LongForm(path, wide) || !GetDiskFreeSpaceExW(wide.c_str(), &caller, &total, &free)) {
      return false;
    }
  } else if (!GetDiskFreeSpaceExA(path.empty() ? nullptr : path.c_str(), &caller, &total, &free)) {
    return false;
  }
  freeToCaller = caller.QuadPart;
  totalBytes = total.QuadPart;
  totalFree = free.QuadPart;
  return true;
}

// ----- Network connections of drive letters ----------------------------------------------------

namespace {

uint32_t SystemGetConnection(const std::string& localName, std::string& remoteName) {
  std::vector<char> buffer(300);
  for (;;) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = WNetGetConnectionA(localName.c_str(), buffer.data(), &size);
    if (result == ERROR_MORE_DATA && size > buffer.size() && size < (1u << 16)) {
      buffer.resize(size);
      continue;
    }
    // The name is there on success and for a remembered connection that is unavailable.
    if (result == NO_ERROR || result == ERROR_CONNECTION_UNAVAIL) {
      buffer.back() = '\0';
      remoteName = buffer.data();
    }
    return result;
  }
}

uint32_t SystemAddConnection(const std::string& localName, const std::string& remoteName) {
  std::vector<char> local(localName.begin(), localName.end());
  local.push_back('\0');
  std::vector<char> remote(remoteName.begin(), remoteName.end());
  remote.push_back('\0');
  NETRESOURCEA resource;
  std::memset(&resource, 0, sizeof resource);
  resource.dwType = RESOURCETYPE_DISK;
  resource.lpLocalName = local.data();
  resource.lpRemoteName = remote.data();
  return WNetAddConnection2A(&resource, nullptr, nullptr, CONNECT_UPDATE_PROFILE);
}

const NetworkService kSystemNetwork = {&SystemGetConnection, &SystemAddConnection};
const NetworkService* g_network = &kSystemNetwork;

}  // namespace

const NetworkService& Network() { return *g_network; }
void SetNetworkService(const NetworkService* service) {
  g_network = service != nullptr ? service : &kSystemNetwork;
}

// ----- Files -----------------------------------------------------------------------------------

std::FILE* OpenFile(const std::string& path, const char* mode) {
  if (!IsLong(path)) return std::fopen(path.c_str(), mode);
  std::wstring wide;
  if (!LongForm(path, wide)) return nullptr;
  std::wstring wideMode(mode, mode + std::strlen(mode));  // ASCII letters
  return _wfopen(wide.c_str(), wideMode.c_str());
}

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return _commit(_fileno(file)) == 0;  // FlushFileBuffers
}

uint32_t HardLinkCount(const std::string& path) {
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return 1;
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return ok && info.nNumberOfLinks > 0 ? static_cast<uint32_t>(info.nNumberOfLinks) : 1;
}

std::string ResolveForWrite(const std::string& path) {
  uint32_t attributes = QueryAttributes(path);
  if (attributes == kInvalidFileAttributes || (attributes & kAttrReparsePoint) == 0) {
    return path;
  }
  // A link: the system follows it on open and names the final file.
  HANDLE file = OpenForQuery(path, FILE_READ_ATTRIBUTES);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::vector<char> buffer(MAX_PATH + 1);
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < buffer.size() || length == 0 || length > (1u << 16)) break;
    buffer.resize(length + 1);
  }
  CloseHandle(file);
  if (length == 0 || length >= buffer.size()) return path;
  std::string resolved(buffer.data(), length);
  // The system answers in its long form: \\?\C:\... or \\?\UNC\server\share\...
  if (resolved.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + resolved.substr(8);
  if (resolved.rfind("\\\\?\\", 0) == 0) return resolved.substr(4);
  return resolved;
}

std::FILE* CreateTempFileBeside(const std::string& beside, std::string& tempPath) {
  static unsigned counter = 0;
  std::string folder = FolderWithSeparator(beside);
  DWORD process = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(++counter) << 40);
    char name[64];
    std::snprintf(name, sizeof name, ".densitor-%lx-%llx.tmp", static_cast<unsigned long>(process),
                  seed & 0xFFFFFFFFFFFFULL);
    std::string candidate = folder + name;
    // CREATE_NEW fails when the name exists: the file is ours alone.
    HANDLE handle =
        OpenPath(candidate, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd == -1) {
      CloseHandle(handle);
      RemoveFile(candidate);
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
      _close(fd);
      RemoveFile(candidate);
      return nullptr;
    }
    tempPath = candidate;
    return file;
  }
  return nullptr;
}

namespace {
// The absolute form of a path with backslashes only, as GetFullPathNameA gives it; the path itself
// when that fails.
std::string FullPath(const std::string& path) {
  DWORD needed = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::string full(needed, '\0');
  DWORD length = GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

// Moves a file to a name that must be free; never replaces anything.
bool MoveToFreeName(const std::string& from, const std::string& to) {
  if (!IsLong(from) && !IsLong(to)) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  }
  std::wstring wideFrom, wideTo;
  return LongForm(from, wideFrom) && LongForm(to, wideTo) &&
         MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}
}  // namespace

bool ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target) {
  // ReplaceFile gives the replacement the target's creation time, attributes and security and
  // renames it over the target. Without a backup name a failure half way may leave the old file
  // deleted (ERROR_UNABLE_TO_MOVE_REPLACEMENT) or under a name of the system's choosing
  // (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), and the caller then removes the only other copy. So the
  // old file goes to a backup name of our own, reserved beside the target by an empty file that
  // ReplaceFile overwrites: after success the backup is deleted; after a failure that left the old
  // file under the backup name it is moved back, and where even that fails it stays there.
  // Both files must be closed. The paths go in their full form: Wine's ReplaceFile fails
  // (error 267) for a bare name and for a path with forward slashes.
  std::string backup;
  std::FILE* reservation = CreateTempFileBeside(target, backup);
  if (reservation == nullptr) return false;
  std::fclose(reservation);
  const std::string fullTarget = FullPath(target);
  const std::string fullReplacement = FullPath(replacement);
  const std::string fullBackup = FullPath(backup);
  bool replaced = false;
  if (!IsLong(fullTarget) && !IsLong(fullReplacement) && !IsLong(fullBackup)) {
    replaced = ReplaceFileA(fullTarget.c_str(), fullReplacement.c_str(), fullBackup.c_str(), 0,
                            nullptr, nullptr) != 0;
  } else {
    std::wstring wideTarget, wideReplacement, wideBackup;
    replaced = LongForm(target, wideTarget) && LongForm(replacement, wideReplacement) &&
               LongForm(backup, wideBackup) &&
               ReplaceFileW(wideTarget.c_str(), wideReplacement.c_str(), wideBackup.c_str(), 0,
                            nullptr, nullptr) != 0;
  }
  const DWORD error = replaced ? ERROR_SUCCESS : GetLastError();
  if (replaced || QueryAttributes(target) != kInvalidFileAttributes) {
    // The target holds its new content, or its old one after a failure; the backup is the old
    // file or the empty reservation.
    RemoveFile(backup);
    return replaced;
  }
  // The target's name is free: the old file stands under the backup name.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveToFreeName(backup, target);
  return false;
}

bool RemoveFile(const std::string& path) {
  if (!IsLong(path)) return DeleteFileA(path.c_str()) != 0;
  std::wstring wide;
  return LongForm(path, wide) && DeleteFileW(wide.c_str()) != 0;
}

bool TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return false;
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  return _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;  // keeps the position
}

// ----- Limits ----------------------------------------------------------------------------------

// The wide calls take 32767 characters with the terminating zero and the "\\?\UNC\" prefix; an
// ANSI byte gives at most one character.
std::size_t MaxPathLength() { return kWidePathLimit - 9; }

// ----- Text conversion and waiting -------------------------------------------------------------

bool WideToNarrow(std::wstring_view wide, std::string& narrow) {
  narrow.clear();
  if (wide.empty()) return true;
  if (wide.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // No best-fit mapping: a character the code page lacks becomes '?' instead of a look-alike.
  const int length = static_cast<int>(wide.size());
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                  "?", nullptr);
  if (bytes <= 0) return false;
  std::string result(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, result.data(), bytes,
                          "?", nullptr) != bytes) {
    return false;
  }
  narrow = std::move(result);
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace platform
}  // namespace densitor
