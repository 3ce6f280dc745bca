// POSIX backend of the removal of left-behind files: an exclusive flock taken without waiting
// tells whether a writer still holds the file.
// Only POSIX code belongs here.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"
#include "platform/temp_files.h"

namespace densitor::platform {

Status RemoveUnlessHeld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return posix::LastError();
  Status status = Status::Ok;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0) {
    status = posix::LastError();
  } else if (!S_ISREG(held.st_mode)) {
    status = Status::InvalidArgument;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    status = errno == EWOULDBLOCK ? Status::InUse : posix::LastError();
  } else if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
             named.st_ino != held.st_ino) {
    status = Status::NotFound;  // the name went to another file meanwhile: not the one examined
  } else if (::unlink(path.c_str()) != 0) {
    status = posix::LastError();
  }
  ::close(fd);  // releases the lock
  return status;
}

}  // namespace densitor::platform
