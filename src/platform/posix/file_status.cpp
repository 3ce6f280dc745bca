// POSIX backend of the platform layer: a file's status and its attribute bits.
// Only POSIX code belongs here.

#include "platform/posix/posix_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace densitor::platform::posix {

bool GetStatus(const std::string& path, bool followLinks, FileStatus& status) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    std::memset(&status.st, 0, sizeof status.st);
    status.st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.st.st_ino = static_cast<ino_t>(sx.stx_ino);
    status.st.st_mode = sx.stx_mode;
    status.st.st_nlink = sx.stx_nlink;
    status.st.st_uid = sx.stx_uid;
    status.st.st_gid = sx.stx_gid;
    status.st.st_size = static_cast<off_t>(sx.stx_size);
    status.st.st_atim.tv_sec = sx.stx_atime.tv_sec;
    status.st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
    status.st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    status.st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    status.st.st_ctim.tv_sec = sx.stx_ctime.tv_sec;
    status.st.st_ctim.tv_nsec = sx.stx_ctime.tv_nsec;
    status.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    status.birthSeconds = sx.stx_btime.tv_sec;
    status.birthNanoseconds = sx.stx_btime.tv_nsec;
    return true;
  }
  if (errno != ENOSYS) return false;
#endif
  int rc = followLinks ? ::stat(path.c_str(), &status.st)
                       : ::lstat(path.c_str(), &status.st);
  if (rc != 0) return false;
#if defined(__APPLE__)
  status.hasBirth = true;
  status.birthSeconds = status.st.st_birthtimespec.tv_sec;
  status.birthNanoseconds = status.st.st_birthtimespec.tv_nsec;
#endif
  return true;
}

int64_t AccessSeconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_atimespec.tv_sec;
#else
  return st.st_atim.tv_sec;
#endif
}
int64_t AccessNanoseconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_atimespec.tv_nsec;
#else
  return st.st_atim.tv_nsec;
#endif
}
int64_t WriteSeconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec.tv_sec;
#else
  return st.st_mtim.tv_sec;
#endif
}
int64_t WriteNanoseconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_mtimespec.tv_nsec;
#else
  return st.st_mtim.tv_nsec;
#endif
}
int64_t ChangeSeconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_ctimespec.tv_sec;
#else
  return st.st_ctim.tv_sec;
#endif
}
int64_t ChangeNanoseconds(const struct stat& st) {
#if defined(__APPLE__)
  return st.st_ctimespec.tv_nsec;
#else
  return st.st_ctim.tv_nsec;
#endif
}

std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return path.substr(start, end - start);
}

uint32_t AttributesFrom(const struct stat& st, const char* name, bool isLink) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
  }
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  if (name[0] == '.' && !IsDotOrDotDot(name)) attributes |= kAttrHidden;
  if (isLink) attributes |= kAttrReparsePoint;
  return attributes;
}

}  // namespace densitor::platform::posix
