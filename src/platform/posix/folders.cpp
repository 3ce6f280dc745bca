// POSIX backend of the platform layer: working directory, drives and folders.
// Only POSIX code belongs here.

#include "platform/platform.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/posix/posix_internal.h"

namespace densitor {
namespace platform {

Status CurrentDirectory(std::string& directory) {
  std::vector<char> buffer(PATH_MAX + 1);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return posix::LastError();
    buffer.resize(buffer.size() * 2);
  }
  directory = buffer.data();
  return Status::Ok;
}

Status ChangeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? Status::Ok : posix::LastError();
}

// POSIX has no drive letters.
char CurrentDriveLetter() { return 0; }
Status SelectDrive(char letter) {
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper >= 'A' && upper <= 'Z' ? Status::Unsupported : Status::InvalidArgument;
}

Status MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? Status::Ok : posix::LastError();
}
Status RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? Status::Ok : posix::LastError();
}

uint32_t DriveType(const std::string& rootPath) {
  struct stat st {};
  if (rootPath.empty() || ::stat(rootPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return kDriveNoRootDir;
  }
#if defined(__linux__)
  struct statfs fs {};
  if (statfs(rootPath.c_str(), &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969UL:      // NFS
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x517BUL:      // SMB
        return kDriveRemote;
      case 0x01021994UL:  // tmpfs
      case 0x858458F6UL:  // ramfs
        return kDriveRamdisk;
      default:
        break;
    }
  }
#endif
  return kDriveFixed;
}

Status DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                     uint64_t& totalFree) {
  struct statvfs fs {};
  if (statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return posix::LastError();
  freeToCaller = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  totalFree = static_cast<uint64_t>(fs.f_bfree) * fs.f_frsize;
  return Status::Ok;
}

}  // namespace platform
}  // namespace densitor
