// POSIX backend of the folder-tree services. Only POSIX code belongs here. Paths go to the system
// byte for byte: a backslash is part of a name.

#include "platform/tree_services.h"

#include "platform/posix/posix_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace densitor::platform {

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
  if (::lstat(path.c_str(), &st) != 0) return posix::LastError();
  if (!S_ISLNK(st.st_mode)) return Status::InvalidArgument;
  return ::unlink(path.c_str()) == 0 ? Status::Ok : posix::LastError();
}

bool IsRegularFileStream(std::FILE* file) {
  if (file == nullptr) return false;
  const int descriptor = ::fileno(file);
  struct stat st {};
  return descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace densitor::platform
