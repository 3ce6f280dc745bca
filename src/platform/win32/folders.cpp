// Win32 backend of the platform layer: working directory, drives and folders.
// Only Win32 code belongs here.

#include "platform/platform.h"

#include "platform/win32/win32_internal.h"

#include <direct.h>

#include <cerrno>
#include <vector>

namespace densitor {
namespace platform {

using namespace win32;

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

}  // namespace platform
}  // namespace densitor
