// POSIX backend of guarded_renames.h. Only POSIX code belongs here.

#include "platform/guarded_renames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/posix/posix_internal.h"

namespace densitor::platform {

using namespace posix;

namespace {

#if defined(__linux__) && defined(SYS_renameat2)
// The flags of the renameat2 system call (Linux 3.15 on). It is called directly: older C
// libraries have no wrapper for it.
constexpr unsigned kRenameNoReplace = 1U << 0;
constexpr unsigned kRenameExchange = 1U << 1;

// renameat2 on two names relative to the current folder; -1 with errno set on failure.
int RenameWithFlags(const std::string& from, const std::string& to, unsigned flags) {
  long result = 0;
  do {
    result = ::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

// Whether renameat2 failed because the system or this file system does not know the flag.
bool FlagRefused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}
#endif

// A hard link under the new name, then the old name removed.
Status LinkThenUnlink(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    // EPERM: this file system has no hard links (or the item is a folder); EMLINK: the file has
    // as many links as the file system allows.
    const bool unsupported =
        error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == EMLINK;
    return unsupported ? Status::Unsupported : FromErrno(error);
  }
  if (::unlink(from.c_str()) != 0) {
    const Status status = LastError();
    ::unlink(to.c_str());  // both names are on the one file: the new one goes again
    return status;
  }
  return Status::Ok;
}

}  // namespace

Status ExchangeNames(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return Status::InvalidArgument;
#if defined(__linux__) && defined(SYS_renameat2)
  if (RenameWithFlags(first, second, kRenameExchange) == 0) return Status::Ok;
  const int error = errno;
  return FlagRefused(error) ? Status::Unsupported : FromErrno(error);
#else
  return Status::Unsupported;
#endif
}

Status RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return Status::InvalidArgument;
#if defined(__linux__) && defined(SYS_renameat2)
  if (RenameWithFlags(from, to, kRenameNoReplace) == 0) return Status::Ok;
  const int error = errno;
  if (!FlagRefused(error)) return FromErrno(error);
#endif
  return LinkThenUnlink(from, to);
}

}  // namespace densitor::platform
