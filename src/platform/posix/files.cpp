// POSIX backend of the platform layer: attributes, opening, writing and replacing files.
// Only POSIX code belongs here.
//
// Paths go to the system byte for byte: '/' is the only separator here, and a backslash is an
// ordinary byte of a name (a file may be called "..\\x.jpg"). Only the library's text operations
// on paths split at both.

#include "platform/platform.h"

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

#include "platform/posix/posix_internal.h"

namespace densitor {
namespace platform {

using namespace posix;

const char kPathSeparator = '/';

namespace {

// The most one request of a copy inside the system asks for (the system takes a little under
// 2 GiB at a time).
constexpr std::size_t kMostPerCopy = std::size_t{1} << 30;

// Reads up to `size` bytes of the file open on `fd` from `offset` on, without moving the
// descriptor's position; fewer only at the end of the file.
Status ReadDescriptorAt(int fd, uint64_t offset, uint8_t* data, std::size_t size,
                        std::size_t& got) {
  got = 0;
  while (got < size) {
    const uint64_t at = offset + got;
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t n = ::pread(fd, data + got, size - got, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;  // the end of the file
    got += static_cast<std::size_t>(n);
  }
  return Status::Ok;
}

}  // namespace

Status QueryAttributes(const std::string& path, uint32_t& attributes) {
  FileStatus linkStatus;
  if (!GetStatus(path, false, linkStatus)) return LastError();
  const bool isLink = S_ISLNK(linkStatus.st.st_mode);
  FileStatus status;
  if (isLink && !GetStatus(path, true, status)) return LastError();
  if (!isLink) status = linkStatus;
  attributes = AttributesFrom(status.st, BaseName(path).c_str(), isLink);
  return Status::Ok;
}

Status ApplyAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  const mode_t mode = st.st_mode & 07777;
  const mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                                     : (mode | S_IWUSR);
  if (wanted == mode) return Status::Ok;
  return ::chmod(path.c_str(), wanted) == 0 ? Status::Ok : LastError();
}

Status OpenFile(const std::string& path, const char* mode, std::FILE*& file) {
  if (mode[0] != 'r') {
    std::FILE* opened = std::fopen(path.c_str(), mode);
    if (opened == nullptr) return LastError();
    file = opened;
    return Status::Ok;
  }
  // An existing file is opened without blocking and taken only when it is a regular file: a FIFO
  // or a device named like a photo would otherwise hold the run on its open or its reads.
  const bool update = std::strchr(mode, '+') != nullptr;
  const int fd = ::open(path.c_str(),
                        (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const Status status = LastError();
    ::close(fd);
    return status;
  }
  // O_NONBLOCK has no effect on the reads and writes of a regular file, the only kind taken, so
  // it stays set (clearing it would cost two calls on every open).
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? Status::IsAFolder : Status::InvalidArgument;
  }
  std::FILE* opened = ::fdopen(fd, mode);
  if (opened == nullptr) {
    const Status status = LastError();
    ::close(fd);
    return status;
  }
  file = opened;
  return Status::Ok;
}

Status QuietReader::Open(const std::string& path) {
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
  if (fd < 0) return LastError();
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    const Status status = !examined             ? LastError()
                          : S_ISDIR(st.st_mode) ? Status::IsAFolder
                                                : Status::InvalidArgument;
    ::close(fd);
    return status;
  }
  descriptor_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  volume_ = static_cast<uint64_t>(st.st_dev);
  fileIndex_ = static_cast<uint64_t>(st.st_ino);
  lastWrite_ =
      FileTimeToU64(FromTimespec(WriteSeconds(st), WriteNanoseconds(st), lastWriteNsRest_));
  return Status::Ok;
}

bool QuietReader::Holds(const FileFacts& facts) const {
  return descriptor_ >= 0 && facts.identity == FileIdentity{volume_, fileIndex_} &&
         facts.size == size_ && FileTimeToU64(facts.times.lastWrite) == lastWrite_ &&
         facts.times.lastWriteNsRest == lastWriteNsRest_;
}

Status QuietReader::ReadAt(uint64_t offset, uint8_t* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (descriptor_ < 0) return Status::InvalidArgument;
  return ReadDescriptorAt(descriptor_, offset, data, size, got);
}

Status QuietReader::CopyTo(uint64_t offset, uint64_t length, std::FILE* to, uint64_t& copied) {
  copied = 0;
  if (descriptor_ < 0) return Status::InvalidArgument;
#if defined(__linux__)
  if (std::fflush(to) != 0) return LastError();
  const int out = fileno(to);
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return Status::InvalidArgument;
  }
  off_t from = static_cast<off_t>(offset);
  Status status = Status::Ok;
  while (copied < length) {
    // The descriptor of `to` moves on with the bytes, as a write would move it.
    const uint64_t left = length - copied;
    const std::size_t ask = left < kMostPerCopy ? static_cast<std::size_t>(left) : kMostPerCopy;
    const ssize_t n = ::copy_file_range(descriptor_, &from, out, nullptr, ask, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      const bool unsupported = error == EXDEV || error == ENOSYS || error == EINVAL ||
                               error == EOPNOTSUPP || error == ENOTSUP;
      status = unsupported ? Status::Unsupported : FromErrno(error);
      break;
    }
    if (n == 0) break;  // the end of the file
    copied += static_cast<uint64_t>(n);
  }
  // The stream forgets any position it kept, so that it asks the descriptor next time.
  if (std::fflush(to) != 0 && status == Status::Ok) status = LastError();
  return status;
#else
  (void)offset;
  (void)length;
  (void)to;
  return Status::Unsupported;
#endif
}

void QuietReader::Close() {
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  descriptor_ = -1;
  size_ = 0;
}

Status FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return LastError();
  return ::fsync(fileno(file)) == 0 ? Status::Ok : LastError();
}

Status ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got) {
  got = 0;
  if (std::fflush(file) != 0) return LastError();
  return ReadDescriptorAt(fileno(file), offset, data, size, got);
}

Status HardLinkCount(const std::string& path, uint32_t& count) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  count = static_cast<uint32_t>(st.st_nlink);
  return Status::Ok;
}

Status GetFileIdentity(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  return Status::Ok;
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

Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file) {
  const size_t slash = beside.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  const std::string name = folder + ".densitor-XXXXXX.tmp";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemps(buffer.data(), 4);
  if (fd < 0) return LastError();
  // Held for as long as the file is open, so that another run never removes it as left behind
  // (RemoveUnlessHeld). The file is new: nobody else can hold it yet.
  ::flock(fd, LOCK_EX | LOCK_NB);
  std::FILE* opened = fdopen(fd, "w+b");
  if (opened == nullptr) {
    const Status status = LastError();
    ::close(fd);
    ::unlink(buffer.data());
    return status;
  }
  tempPath = buffer.data();
  file = opened;
  return Status::Ok;
}

Status ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target) {
  // Everything the target carries goes to the replacement first; what cannot be given keeps the
  // target as it is.
  const Status carried = CarryOverSettings(target, replacement);
  if (carried != Status::Ok) return carried;
  // The rename is durable once the folder is flushed (SyncFolderOf), which the caller does, for
  // many renames at once where it can.
  return ::rename(replacement.c_str(), target.c_str()) == 0 ? Status::Ok : LastError();
}

Status ReplaceCarried(const std::string& replacement, const std::string& target) {
  return ::rename(replacement.c_str(), target.c_str()) == 0 ? Status::Ok : LastError();
}

const bool kReplaceKeepsStampsAndMode = true;

Status RemoveFile(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  return ::unlink(path.c_str()) == 0 ? Status::Ok : LastError();
}

Status TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return LastError();
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return Status::InvalidArgument;
  }
  return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0 ? Status::Ok : LastError();
}

std::size_t MaxPathLength() { return PATH_MAX - 1; }

}  // namespace platform
}  // namespace densitor
