// POSIX backend of the file services (file_services.h). Only POSIX code belongs here.
//
// Names reach the system byte for byte: on POSIX '\\' is an ordinary byte of a name.

#include "platform/file_services.h"

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace densitor::platform {

namespace {

using posix::LastError;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  info = ItemInfo{};
  info.isLink = S_ISLNK(st.st_mode);
  if (info.isLink && followLink && ::stat(path.c_str(), &st) != 0) return LastError();
  info.isFolder = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = info.isRegular ? static_cast<uint64_t>(st.st_size) : 0;
  info.volume = static_cast<uint64_t>(st.st_dev);
  info.index = static_cast<uint64_t>(st.st_ino);
  return Status::Ok;
}

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status::Ok : LastError();
}

Status MakeFolderStatus(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  return ::mkdir(path.c_str(), 0777) == 0 ? Status::Ok : LastError();
}

Status CopyAccessSettings(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return LastError();
  // Owner and group first: changing them may clear set-id bits, which chmod then puts back. Only
  // a privileged process may give a file away; others keep their own ownership.
  if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return LastError();
  return ::chmod(to.c_str(), st.st_mode & 07777) == 0 ? Status::Ok : LastError();
}

Status ApplyNewFileSettings(const std::string& path) {
  // The umask can only be read by setting it; the library runs on one thread.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return ::chmod(path.c_str(), 0666 & ~mask) == 0 ? Status::Ok : LastError();
}

Status SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  // Some file systems cannot sync a folder (EINVAL); the rename is then as durable as they allow.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const Status status = synced ? Status::Ok : LastError();
  ::close(fd);
  return status;
}

Status ProbeExclusiveUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  Status status = Status::Ok;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    status = errno == EWOULDBLOCK ? Status::InUse : LastError();
  }
  ::close(fd);  // releases the probe's own lock
  return status;
}

uint32_t DriveTypeOfLetter(char) { return kDriveNoRootDir; }

Status FreeBytesOfLetter(char, uint64_t& freeToCaller) {
  freeToCaller = 0;
  return Status::NotFound;
}

}  // namespace densitor::platform
