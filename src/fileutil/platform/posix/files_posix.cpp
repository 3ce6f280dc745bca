// POSIX backend of the platform layer: attributes, opening, writing and replacing files.
// Only POSIX code belongs here.
//
// Paths go to the system byte for byte: '/' is the only separator here, and a backslash is an
// ordinary byte of a name (a file may be called "..\\x.jpg"). Only the library's text operations
// on paths split at both.

#include "fileutil/platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fileutil/platform/posix/posix_internal.h"

namespace densitor {
namespace platform {

using namespace posix;

namespace {

std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return path.substr(start, end - start);
}

}  // namespace

const char kPathSeparator = '/';

uint32_t QueryAttributes(const std::string& path) {
  FileStatus linkStatus;
  if (!GetStatus(path, false, linkStatus)) return kInvalidFileAttributes;
  bool isLink = S_ISLNK(linkStatus.st.st_mode);
  FileStatus status;
  if (isLink && !GetStatus(path, true, status)) return kInvalidFileAttributes;
  if (!isLink) status = linkStatus;
  return AttributesFrom(status.st, BaseName(path).c_str(), isLink);
}

bool ApplyAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                               : (mode | S_IWUSR);
  if (wanted == mode) return true;
  return ::chmod(path.c_str(), wanted) == 0;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
  if (mode[0] != 'r') return std::fopen(path.c_str(), mode);
  // An existing file is opened without blocking and taken only when it is a regular file: a FIFO
  // or a device named like a photo would otherwise hold the run on its open or its reads.
  const bool update = std::strchr(mode, '+') != nullptr;
  int fd = ::open(path.c_str(),
                  (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

bool QuietReader::Open(const std::string& path) {
  Close();
  // O_NONBLOCK keeps a FIFO named like a photo from holding the open; it has no effect on the
  // reads of a regular file, the only kind taken, so it stays set.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
#ifdef O_NOATIME
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);  // not the file's owner
#else
  int fd = ::open(path.c_str(), kFlags);
#endif
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) ::close(fd);
  return file_ != nullptr;
}

void QuietReader::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return ::fsync(fileno(file)) == 0;
}

uint32_t HardLinkCount(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 1;
  return static_cast<uint32_t>(st.st_nlink);
}

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  return true;
}

std::string ResolveForWrite(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::FILE* CreateTempFileBeside(const std::string& beside, std::string& tempPath) {
  size_t slash = beside.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  std::string name = folder + ".densitor-XXXXXX.tmp";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int fd = mkstemps(buffer.data(), 4);
  if (fd < 0) return nullptr;
  // Held for as long as the file is open, so that another run never removes it as left behind
  // (RemoveUnlessHeld). The file is new: nobody else can hold it yet.
  ::flock(fd, LOCK_EX | LOCK_NB);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(buffer.data());
    return nullptr;
  }
  tempPath = buffer.data();
  return file;
}

bool ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return false;
  // Owner and group first: changing them may clear set-id bits, which chmod then restores.
  if (::chown(replacement.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
    return false;
  }
  if (::chmod(replacement.c_str(), st.st_mode & 07777) != 0) return false;
  if (::rename(replacement.c_str(), target.c_str()) != 0) return false;
  // Make the rename itself durable.
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return false;
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

std::size_t MaxPathLength() { return PATH_MAX - 1; }

}  // namespace platform
}  // namespace densitor
