// Win32 backend of folders.h. Only Win32 code belongs here.

#include "platform/folders.h"

#include <direct.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/name_pattern.h"
#include "platform/win32/win32_internal.h"

namespace densitor::platform {

using namespace win32;

namespace {

// Lower-cases a name the way the system compares names (its own case mapping of UTF-16).
std::wstring LowerName(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Fills a record from the run-time's find data. The name is kept whole: up to 255 UTF-16 units,
// which take up to 765 bytes as UTF-8.
void FillRecord(const _wfinddata64_t& data, FindRecord& record) {
  // The system's attribute bits as they are; a link or junction carries the reparse bit 0x400.
  record.attributes = data.attrib;
  record.creationTime = FindRecordSeconds(data.time_create);
  record.lastAccessTime = FindRecordSeconds(data.time_access);
  record.lastWriteTime = FindRecordSeconds(data.time_write);
  uint64_t size = data.size < 0 ? 0 : static_cast<uint64_t>(data.size);
  record.fullSize = size;
  record.size = static_cast<uint32_t>(size);
  record.name = ToUtf8(data.name);
  record.identified = false;
  record.id = {};
}

}  // namespace

struct DirectorySearch::Impl {
  intptr_t handle = -1;
  // The last component, lower-cased; empty: no wildcards, no filter. The system's search also
  // matches a name through its generated short (8.3) name, so "*.jpg" finds "a.jpgx" and "*.jp?"
  // finds "b.jpeg": every item it delivers for a wildcard pattern is checked once more against
  // its long name, without regard to case.
  std::wstring lowerPattern;

  // The next item the system delivers, false at the end.
  bool Deliver(bool first, const std::wstring& pattern, FindRecord& record);
  bool Matches(const wchar_t* name) const {
    return lowerPattern.empty() || MatchesNamePattern(lowerPattern, LowerName(name));
  }
};

bool DirectorySearch::Impl::Deliver(bool first, const std::wstring& pattern, FindRecord& record) {
  for (;;) {
    struct _wfinddata64_t data {};
    if (first) {
      handle = _wfindfirst64(pattern.c_str(), &data);
      if (handle == -1) return false;
    } else if (_wfindnext64(handle, &data) != 0) {
      return false;
    }
    first = false;
    if (Matches(data.name)) {
      FillRecord(data, record);
      return true;
    }
  }
}

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->handle != -1) _findclose(impl_->handle);
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& pattern, FindRecord& record) {
  Close();
  std::string last = LastComponent(pattern);
  readStatus_ = Status::InvalidArgument;
  if (last.empty()) return false;
  std::wstring widePattern;
  if (!SystemPath(pattern, widePattern)) {
    readStatus_ = LastError();
    return false;
  }
  impl_ = new Impl;
  // A name without wildcards is the system's to resolve (short names, trailing dots).
  if (HasWildcards(last)) {
    std::wstring wideLast;
    ToWide(last, wideLast);  // a part of a text that converted whole
    impl_->lowerPattern = LowerName(wideLast);
  }
  SetLastError(ERROR_SUCCESS);
  const bool found = impl_->Deliver(true, widePattern, record);
  // The search started when it has a handle: the folder was read, whatever matched. A search
  // that could not start with "no such file" read the folder and found nothing in it.
  if (impl_->handle != -1) {
    readStatus_ = Status::Ok;
  } else {
    const DWORD error = GetLastError();
    readStatus_ = (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES)
                      ? Status::Ok
                      : (error == ERROR_SUCCESS ? Status::NameTooLong : FromError(error));
  }
  if (found) return true;
  if (readStatus_ == Status::Ok && impl_->lowerPattern.empty()) readStatus_ = Status::NotFound;
  Close();
  return false;
}

bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->handle == -1) return false;
  return impl_->Deliver(false, std::wstring(), record);
}

Status CurrentDirectory(std::string& directory) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  while (_wgetcwd(buffer.data(), static_cast<int>(buffer.size())) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 16)) return FromCrtErrno(errno);
    buffer.resize(buffer.size() * 2);
  }
  directory = ToUtf8(buffer.data());
  return Status::Ok;
}

// The current directory is limited to MAX_PATH on Windows, long form or not. The run-time's change
// also keeps the drive's own current folder, which SelectDrive goes back to.
Status ChangeDirectory(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, wide)) return Status::InvalidArgument;
  return _wchdir(wide.c_str()) == 0 ? Status::Ok : FromCrtErrno(errno);
}

Status MakeFolder(const std::string& path) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return _wmkdir(wide.c_str()) == 0 ? Status::Ok : FromCrtErrno(errno);
}

Status RemoveFolder(const std::string& path) {
  std::wstring wide;
  if (!SystemPath(path, wide)) return LastError();
  return _wrmdir(wide.c_str()) == 0 ? Status::Ok : FromCrtErrno(errno);
}

Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  BOOL made = WithSystemPath(path, [](const wchar_t* p) { return CreateDirectoryW(p, nullptr); });
  return made ? Status::Ok : LastError();
}

bool IsRootOfFileSystem(const std::string& text) {
  if (text.empty()) return false;
  // A bare drive stands for its root here, as everywhere in the library.
  const std::string path = text.size() == 2 && text[1] == ':' ? text + '\\' : text;
  std::wstring wide;
  if (!win32::ToWide(path, wide)) return false;
  DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> full(needed + 1);
  DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                    nullptr);
  if (length == 0 || length >= full.size()) return false;
  // A drive root is "X:\"; a share root (\\server\share) is no fixed disk.
  if (length != 3 || full[1] != L':' || (full[2] != L'\\' && full[2] != L'/')) return false;
  return ::GetDriveTypeW(full.data()) == DRIVE_FIXED;
}

char CurrentDriveLetter() {
  const int drive = _getdrive();
  return drive >= 1 && drive <= 26 ? static_cast<char>('A' + drive - 1) : 0;
}

Status SelectDrive(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  // Other values the run-time would treat as invalid parameters.
  if (letter < 'A' || letter > 'Z') return Status::InvalidArgument;
  return _chdrive(letter - 'A' + 1) == 0 ? Status::Ok : Status::NotFound;
}

uint32_t DriveType(const std::string& rootPath) {
  // The system wants a root with its backslash; a bare "C:" names the current folder of C.
  std::string root = rootPath;
  if (root.size() == 2 && root[1] == ':') root += '\\';
  if (root.empty()) return GetDriveTypeW(nullptr);
  std::wstring wide;
  return ToWide(root, wide) ? GetDriveTypeW(wide.c_str()) : DRIVE_NO_ROOT_DIR;
}

Status DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                     uint64_t& totalFree) {
  ULARGE_INTEGER caller{}, total{}, free{};
  std::wstring wide;
  if (!path.empty() && !SystemPath(path, wide)) return LastError();
  if (!GetDiskFreeSpaceExW(path.empty() ? nullptr : wide.c_str(), &caller, &total, &free)) {
    return LastError();
  }
  freeToCaller = caller.QuadPart;
  totalBytes = total.QuadPart;
  totalFree = free.QuadPart;
  return Status::Ok;
}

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
  freeToCaller = caller.QuadPart;
  return Status::Ok;
}

}  // namespace densitor::platform
