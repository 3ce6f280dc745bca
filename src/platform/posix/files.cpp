// POSIX backend of files.h. Only POSIX code belongs here.
//
// Paths go to the system byte for byte: '/' is the only separator here, and a backslash is an
// ordinary byte of a name (a file may be called "..\\x.jpg"). Only the library's text operations
// on paths split at both.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/posix/posix_internal.h"
#include "platform/temporary_names.h"

namespace densitor::platform {

using namespace posix;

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

// The kind of the file open on `fd` (its S_IFMT bits). Linux asks for nothing else: on a network
// file system whose client knows the last access stale after a read, a full status would be a
// request to the server.
bool KindOf(int fd, mode_t& kind) {
#if defined(__linux__) && defined(STATX_TYPE)
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx) == 0 && (sx.stx_mask & STATX_TYPE) != 0) {
    kind = sx.stx_mode & S_IFMT;
    return true;
  }
#endif
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  kind = st.st_mode & S_IFMT;
  return true;
}

}  // namespace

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
  mode_t kind = 0;
  if (!KindOf(fd, kind)) {
    const Status status = LastError();
    ::close(fd);
    return status;
  }
  // O_NONBLOCK has no effect on the reads and writes of a regular file, the only kind taken, so
  // it stays set (clearing it would cost two calls on every open).
  if (!S_ISREG(kind)) {
    ::close(fd);
    return S_ISDIR(kind) ? Status::IsAFolder : Status::InvalidArgument;
  }
  return StreamOn(fd, mode, file);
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
  id_ = IdOf(st);
  FileStatus status;
  status.st = st;
  FactsFrom(status, path, seen_);
  lastWrite_ =
      FileTimeToU64(FromTimespec(WriteSeconds(st), WriteNanoseconds(st), lastWriteNsRest_));
  return Status::Ok;
}

bool QuietReader::Holds(const FileFacts& facts) const {
  return descriptor_ >= 0 && facts.id == id_ &&
         facts.size == size_ && FileTimeToU64(facts.times.lastWrite) == lastWrite_ &&
         facts.times.lastWriteNsRest == lastWriteNsRest_;
}

Status QuietReader::Examine(const std::string&, FileFacts& facts) const {
  if (descriptor_ < 0) return Status::InvalidArgument;
  facts = seen_;
  return Status::Ok;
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

namespace {

// Whether anyone holds the file open on `fd` (a read-only descriptor of this process) for
// writing: see ProbeOtherWriters.
Status ProbeThrough(int fd) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  // Should another process open the file for writing while the lease stands, the system tells
  // the holder with a signal, by default SIGIO, which would end this process; a signal that is
  // ignored unless handled takes its place. The lease is given back at once in any case.
  Status status = Status::Unsupported;
  if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
      status = Status::Ok;
    } else if (errno == EAGAIN || errno == EBUSY) {
      status = Status::InUse;  // someone holds it open for writing
    }
    // EACCES (another owner's file), EINVAL (no leases on this file system): cannot tell.
  }
  return status;
#else
  (void)fd;
  return Status::Unsupported;
#endif
}

}  // namespace

Status ProbeOtherWriters(const std::string& path) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  const Status status = ProbeThrough(fd);
  ::close(fd);
  return status;
#else
  (void)path;
  return Status::Unsupported;
#endif
}

Status QuietReader::ProbeOtherWriters(const std::string&) {
  if (descriptor_ < 0) return Status::InvalidArgument;
  return ProbeThrough(descriptor_);
}

Status ReadStreamAt(std::FILE* file, uint64_t offset, uint8_t* data, std::size_t size,
                    std::size_t& got) {
  got = 0;
  if (std::fflush(file) != 0) return LastError();
  return ReadDescriptorAt(fileno(file), offset, data, size, got);
}

Status DuplicateStream(std::FILE* file, std::FILE*& copy) {
  if (file == nullptr || std::fflush(file) != 0) return Status::InvalidArgument;
  const int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return LastError();
  std::FILE* opened = ::fdopen(fd, "r+b");
  if (opened == nullptr) {
    const Status status = LastError();
    ::close(fd);
    return status;
  }
  copy = opened;
  return Status::Ok;
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::fileno(file);
  struct stat st {};
  return descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode);
}

Status FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return LastError();
  return ::fsync(fileno(file)) == 0 ? Status::Ok : LastError();
}

Status TruncateFile(std::FILE* file, uint64_t size) {
  if (std::fflush(file) != 0) return LastError();
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    return Status::InvalidArgument;
  }
  return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0 ? Status::Ok : LastError();
}

Status CreateTempFileBeside(const std::string& beside, std::string& tempPath, std::FILE*& file,
                            const FileSettings* like) {
  const mode_t mode = like != nullptr && like->group == static_cast<uint32_t>(::getegid())
                          ? static_cast<mode_t>(like->mode & 0777)
                          : 0600;
  const size_t slash = beside.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t low = 0;
    uint64_t high = 0;
    FreshRandomBits(low, high);
    const std::string name = folder + TemporaryName(low, high, ".tmp");
    // O_EXCL: the name must be new, so the file is ours alone (a link of that name is not followed).
    // The descriptor reads and writes whatever the bits say.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return LastError();
    // Held for as long as the file is open, so that another run never removes it as left behind
    // (RemoveUnlessHeld). The file is new: nobody else can hold it yet.
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::FILE* opened = ::fdopen(fd, "w+b");
    if (opened == nullptr) {
      const Status status = LastError();
      ::close(fd);
      ::unlink(name.c_str());
      return status;
    }
    tempPath = name;
    file = opened;
    return Status::Ok;
  }
  return Status::AlreadyExists;
}

Status RemoveUnlessHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return LastError();
  Status status = Status::Ok;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0) {
    status = LastError();
  } else if (!S_ISREG(held.st_mode)) {
    status = Status::InvalidArgument;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    status = errno == EWOULDBLOCK ? Status::InUse : LastError();
  } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
             named.st_ino != held.st_ino) {
    status = Status::NotFound;  // the name went to another file meanwhile: not the one examined
  } else if (::unlink(path.c_str()) != 0) {
    status = LastError();
  }
  ::close(fd);  // releases the lock
  return status;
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

Status RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status::Ok : LastError();
}

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Status SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  // Some file systems cannot sync a folder (EINVAL); the rename is then as durable as they allow.
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const Status status = synced ? Status::Ok : LastError();
  ::close(fd);
  return status;
}

Status RemoveFile(const std::string& path) {
  if (path.empty()) return Status::NotFound;
  return ::unlink(path.c_str()) == 0 ? Status::Ok : LastError();
}

Status RemoveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  if (!S_ISLNK(st.st_mode)) return Status::InvalidArgument;
  return ::unlink(path.c_str()) == 0 ? Status::Ok : LastError();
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

}  // namespace densitor::platform
