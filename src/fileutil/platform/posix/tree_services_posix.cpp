// POSIX backend of the folder-tree services. Only POSIX code belongs here. Paths go to the system
// byte for byte: a backslash is part of a name.

#include "fileutil/platform/tree_services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace densitor::platform {

namespace {

Status FromErrno(int error) {
  switch (error) {
    case ENOENT: return Status::NotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Status::AccessDenied;
    case EBUSY: return Status::InUse;
    case ENOTDIR: return Status::NotAFolder;
    case EISDIR: return Status::IsAFolder;
    case ENAMETOOLONG: return Status::NameTooLong;
    case ENOMEM: return Status::OutOfMemory;
    default: return Status::IoError;
  }
}

}  // namespace

bool IsRootOfFileSystem(const std::string& path) {
  if (path.empty()) return false;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const bool root = resolved[0] == '/' && resolved[1] == '\0';
  std::free(resolved);
  return root;
}

Status RemoveLink(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return FromErrno(errno);
  if (!S_ISLNK(st.st_mode)) return Status::InvalidArgument;
  return ::unlink(path.c_str()) == 0 ? Status::Ok : FromErrno(errno);
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::fileno(file);
  struct stat st {};
  return descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace densitor::platform
