// Win32 backend of the platform layer: working directory, drives and folders.
// Only Win32 code belongs here.

#include "fileutil/platform/platform.h"

#include "fileutil/platform/win32/win32_internal.h"

#include <direct.h>

#include <cerrno>
#include <vector>

namespace densitor {
namespace platform {

using namespace win32;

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

}  // namespace platform
}  // namespace densitor
