// POSIX backend of the error mapping of posix_internal.h, and the stream on a descriptor that
// passes its failure on. Only POSIX code belongs here.
//
// System error numbers in the library's status vocabulary.

#include "platform/posix/posix_internal.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace densitor::platform::posix {

Status FromErrno(int error) {
  switch (error) {
    case 0: return Status::Ok;
    case ENOENT: return Status::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Status::AccessDenied;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return Status::InUse;
    case EEXIST: return Status::AlreadyExists;
    case ENOTEMPTY: return Status::NotEmpty;
    case ENOTDIR: return Status::NotAFolder;
    case EISDIR: return Status::IsAFolder;
    case ENOSPC:
    case EDQUOT: return Status::NoSpace;
    case ENAMETOOLONG: return Status::NameTooLong;
    case EXDEV: return Status::CrossDevice;
    case ENOMEM: return Status::OutOfMemory;
    case EINTR: return Status::Interrupted;
    case EINVAL: return Status::InvalidArgument;
    case ENOSYS:
    case ENOTSUP: return Status::Unsupported;
    default: return Status::IoError;
  }
}

Status LastError() { return FromErrno(errno); }

Status StreamOn(int fd, const char* mode, std::FILE*& file) {
  std::FILE* opened = ::fdopen(fd, mode);
  if (opened == nullptr) {
    const Status status = LastError();
    ::close(fd);
    return status;
  }
  file = opened;
  return Status::Ok;
}

}  // namespace densitor::platform::posix
