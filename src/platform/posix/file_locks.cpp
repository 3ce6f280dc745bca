// POSIX backend of file_locks.h. Only POSIX code belongs here.

#include "platform/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"

namespace densitor::platform {

using namespace posix;

namespace {

// An exclusive flock on the open file `fd` without waiting: InUse while another open file holds
// it, Unsupported where the file system takes no such lock.
Status LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return Status::InUse;
    // ENOLCK: no lock here (a network file system without a lock service); EBADF: a file system
    // that locks only descriptors open for writing; EOPNOTSUPP/EINVAL: none at all.
    const bool unsupported =
        error == ENOLCK || error == EBADF || error == EOPNOTSUPP || error == EINVAL;
    return unsupported ? Status::Unsupported : FromErrno(error);
  }
  return Status::Ok;
}

// The kind and the identity of the file open on `fd` into `st` (its mode's type bits, device and
// inode; the rest is left out where the system can leave it out). Linux asks for nothing else: on
// a network file system whose client knows the last access stale after a read, a full status
// would be a request to the server.
bool KindAndId(int fd, struct stat& st) {
#if defined(__linux__) && defined(STATX_TYPE)
  struct statx sx {};
  constexpr unsigned int kWanted = STATX_TYPE | STATX_INO;
  if (::statx(fd, "", AT_EMPTY_PATH, kWanted, &sx) == 0 && (sx.stx_mask & kWanted) == kWanted) {
    st = {};
    st.st_mode = sx.stx_mode & S_IFMT;
    st.st_ino = static_cast<ino_t>(sx.stx_ino);
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return true;
  }
#endif
  return ::fstat(fd, &st) == 0;
}

// Opens an existing regular file without blocking on a FIFO or a device named like one; the
// descriptor's status goes to `st`.
Status OpenRegular(const std::string& path, bool forWriting, int& fd, struct stat& st) {
  const int opened = ::open(path.c_str(),
                            (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) return LastError();
  Status status = Status::Ok;
  if (!KindAndId(opened, st)) {
    status = LastError();
  } else if (!S_ISREG(st.st_mode)) {
    status = S_ISDIR(st.st_mode) ? Status::IsAFolder : Status::InvalidArgument;
  }
  // O_NONBLOCK has no effect on the reads and writes of a regular file, the only kind kept.
  if (status != Status::Ok) {
    ::close(opened);
    return status;
  }
  fd = opened;
  return Status::Ok;
}

}  // namespace

const bool kLockShutsOutWriters = false;

Status LockedFile::Open(const std::string& path, const FileId& expected, bool forWriting) {
  Release();
  int fd = -1;
  struct stat st {};
  const Status opened = OpenRegular(path, forWriting, fd, st);
  if (opened != Status::Ok) return opened;
  Status status = IdOf(st) == expected ? LockExclusive(fd) : Status::IdentityChanged;
  if (status != Status::Ok) {
    ::close(fd);
    return status;
  }
  status = StreamOn(fd, forWriting ? "r+b" : "rb", file_);  // closing releases the lock
  if (status == Status::Ok) id_ = expected;
  return status;
}

Status LockedFile::Take(const QuietReader& reader, const std::string& path, bool forWriting) {
  Release();
  if (reader.descriptor_ < 0) return Status::InvalidArgument;
  // The duplicate shares the reader's open file and with it the lock, which is therefore given
  // back explicitly (Release): closing the duplicate alone would leave it with the reader.
  const int lockFd = ::fcntl(reader.descriptor_, F_DUPFD_CLOEXEC, 0);
  if (lockFd < 0) return LastError();
  Status status = LockExclusive(lockFd);
  if (status != Status::Ok) {
    ::close(lockFd);
    return status;
  }
  if (!forWriting) {
    status = StreamOn(lockFd, "rb", file_);
  } else {
    int fd = -1;
    struct stat st {};
    status = OpenRegular(path, true, fd, st);
    if (status == Status::Ok && !(IdOf(st) == reader.id_)) {
      ::close(fd);
      status = Status::IdentityChanged;
    }
    if (status == Status::Ok) status = StreamOn(fd, "r+b", file_);
    if (status == Status::Ok) lockDescriptor_ = lockFd;
  }
  if (status != Status::Ok) {
    ::flock(reader.descriptor_, LOCK_UN);
    if (forWriting) ::close(lockFd);  // else StreamOn closed it
    return status;
  }
  id_ = reader.id_;
  return Status::Ok;
}

Status LockedFile::StillNamedBy(const std::string& path) const {
  if (file_ == nullptr) return Status::InvalidArgument;
  return NameHolds(path, id_);
}

void LockedFile::Unlock() {
  if (lockDescriptor_ >= 0) ::flock(lockDescriptor_, LOCK_UN);
  if (file_ != nullptr) ::flock(::fileno(file_), LOCK_UN);
}

void LockedFile::Release() {
  // The open file that holds the lock may be shared with a reader (Take), which would keep the
  // lock past the close.
  if (lockDescriptor_ >= 0) {
    ::flock(lockDescriptor_, LOCK_UN);
    ::close(lockDescriptor_);
    lockDescriptor_ = -1;
  }
  if (file_ != nullptr) {
    ::flock(::fileno(file_), LOCK_UN);
    std::fclose(file_);
    file_ = nullptr;
  }
  id_ = FileId{};
}

Status OpenIdentified(const std::string& path, const FileId& expected, const char* mode,
                      std::FILE*& file) {
  if (mode == nullptr || mode[0] != 'r') return Status::InvalidArgument;
  const bool update = mode[1] == '+' || (mode[1] != '\0' && mode[2] == '+');
  int fd = -1;
  struct stat st {};
  const Status opened = OpenRegular(path, update, fd, st);
  if (opened != Status::Ok) return opened;
  if (!(IdOf(st) == expected)) {
    ::close(fd);
    return Status::IdentityChanged;
  }
  return StreamOn(fd, mode, file);
}

Status NameHolds(const std::string& path, const FileId& id) {
  if (path.empty()) return Status::NotFound;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  return IdOf(st) == id ? Status::Ok : Status::IdentityChanged;
}

Status NameHoldsStream(const std::string& path, std::FILE* file) {
  if (file == nullptr) return Status::InvalidArgument;
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return LastError();
  return NameHolds(path, IdOf(st));
}

}  // namespace densitor::platform
