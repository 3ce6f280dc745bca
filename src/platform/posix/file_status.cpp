// POSIX backend of file_status.h. Only POSIX code belongs here.
//
// A file's status comes from one status read (statx where the system has it, for the birth time),
// which the attribute bits, the identity and the look before a write are all taken from.

#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"
#include "platform/posix/posix_internal.h"

namespace densitor::platform::posix {

// Turns one status read of a path into attribute bits, a file identity and the facts used when a
// file is examined or about to be written. GetStatus fills a FileStatus, AttributesFrom and IdOf
// derive values from it, and FactsFrom combines them for the Examine functions. Lookups that need
// neither birth time nor link handling call stat or lstat directly. Failures are reported through
// LastError, so errno must survive from the failing system call to the return.
FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Returns false with errno set by the failing call, which callers pass straight to LastError.
// Without withAccess the last access and birth times are not requested, so the caller must not
// rely on them.
bool GetStatus(const std::string& path, bool followLinks, FileStatus& status, bool withAccess) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  const unsigned int mask = withAccess ? STATX_BASIC_STATS | STATX_BTIME
                                       : STATX_BASIC_STATS & ~STATX_ATIME;
  if (statx(AT_FDCWD, path.c_str(), flags, mask, &sx) == 0) {
    // Only the fields assigned below are carried over from statx; the rest of st, such as the
    // block count, reads as zero.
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
    // The system reports in stx_mask what it really delivered; a file system without birth times
    // leaves the bit clear, and the two birth fields then mean nothing.
    status.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    status.birthSeconds = sx.stx_btime.tv_sec;
    status.birthNanoseconds = sx.stx_btime.tv_nsec;
    return true;
  }
  // Only a kernel without statx falls through to stat. Other errors, such as a missing file, are
  // the answer itself.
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

// Apple's struct stat names its time fields differently; this and the five accessors below keep
// that difference out of the callers.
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

// Trailing slashes are dropped first, so "a/b//" gives "b". The root "/" and an empty path both
// give an empty string.
std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return path.substr(start, end - start);
}

// Read-only looks at the owner's write bit alone: mode 0466 counts as read-only although group and
// others may write. An empty name is acceptable, since name[0] is then the terminator and not a
// dot.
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

namespace densitor::platform {

using namespace posix;

// For a link, the mode comes from its target but the hidden bit from the link's own name. A link
// whose target is missing fails, and attributes is left untouched.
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

const bool kWritesKeepAttributeBits = true;

// Of the attribute bits only kAttrReadOnly has an effect, and only on the owner's write bit: 0664
// becomes 0464 with it, and 0444 becomes 0644 without it. When the mode already fits, chmod is
// skipped, which also leaves the change time alone.
Status ApplyAttributes(const std::string& path, uint32_t attributes) {
  // Only the mode is needed: a network file system's client that knows the last access stale
  // after a read would ask its server for a full status.
  FileStatus status;
  if (!GetStatus(path, true, status, false)) return LastError();
  const mode_t mode = status.st.st_mode & 07777;
  const mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                                     : (mode | S_IWUSR);
  if (wanted == mode) return Status::Ok;
  return ::chmod(path.c_str(), wanted) == 0 ? Status::Ok : LastError();
}

Status LookUpItem(const std::string& path, bool followLink, ItemInfo& info) {
  if (path.empty()) return Status::NotFound;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LastError();
  info = ItemInfo{};
  info.isLink = S_ISLNK(st.st_mode);
  // isLink keeps describing the path itself, while the second read replaces st so that the fields
  // below describe the target. If the target cannot be read, info has already been reset.
  if (info.isLink && followLink && ::stat(path.c_str(), &st) != 0) return LastError();
  info.isFolder = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.size = info.isRegular ? static_cast<uint64_t>(st.st_size) : 0;
  info.id = IdOf(st);
  info.owner = static_cast<uint32_t>(st.st_uid);
  return Status::Ok;
}

Status HardLinkCount(const std::string& path, uint32_t& count) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  count = static_cast<uint32_t>(st.st_nlink);
  return Status::Ok;
}

Status GetFileId(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  id = IdOf(st);
  return Status::Ok;
}

// Falls back to the path as given when it is no link or cannot be resolved, so a broken link shows
// up as an error in the caller's next status read.
std::string ResolveForWrite(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

void posix::FactsFrom(const FileStatus& status, const std::string& path, FileFacts& facts) {
  TimesFrom(status, facts.times);
  facts.attributes = AttributesFrom(status.st, BaseName(path).c_str(), false);
  facts.size = static_cast<uint64_t>(status.st.st_size);
  facts.id = IdOf(status.st);
  facts.links = static_cast<uint32_t>(status.st.st_nlink);
  // The effective user never changes while the program runs: asked once.
  static const uid_t self = ::geteuid();
  // Setting chosen times on a file is reserved for its owner or a privileged process; write
  // permission is not enough.
  facts.maySetTimes = self == 0 || status.st.st_uid == self;
  FileSettings& settings = facts.settings;
  settings.mode = static_cast<uint32_t>(status.st.st_mode & 07777);
  settings.owner = static_cast<uint32_t>(status.st.st_uid);
  settings.group = static_cast<uint32_t>(status.st.st_gid);
  settings.changeSeconds = ChangeSeconds(status.st);
  settings.changeNanoseconds = static_cast<uint32_t>(ChangeNanoseconds(status.st));
  // A tick of the clock that stamps changes is a few milliseconds at most; the clock is read
  // without asking the system (vDSO). A change time ahead of this clock (another machine's, on a
  // network file system) is taken as recent.
  constexpr int64_t kSettledAfterNs = 50 * 1000 * 1000;
  struct timespec now {};
  const int64_t changed = settings.changeSeconds * 1000000000 + settings.changeNanoseconds;
  // A second change within one clock tick could leave the same change time, so a recent stamp
  // proves little. Changed at 10.000 s, a file is unsettled at 10.050 s and settled just after. If
  // the clock cannot be read, it counts as unsettled.
  settings.settled = ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                     changed + kSettledAfterNs < now.tv_sec * int64_t{1000000000} + now.tv_nsec;
}

Status ExamineFile(const std::string& path, FileFacts& facts) {
  FileStatus status;
  if (!GetStatus(path, true, status)) return LastError();
  FactsFrom(status, path, facts);
  return Status::Ok;
}

Status ExamineForChanges(const std::string& path, FileFacts& facts) {
  FileStatus status;
  if (!GetStatus(path, true, status, false)) return LastError();
  FactsFrom(status, path, facts);
  return Status::Ok;
}

// An ordinary file costs a single status read; only a link needs its target resolved and examined
// again. The facts then carry the target's name and identity, and target is the path to write so
// that the link itself stays in place.
Status ExamineForWrite(const std::string& path, std::string& target, FileFacts& facts) {
  target = path;
  FileStatus status;
  if (!GetStatus(path, false, status)) return LastError();
  if (S_ISLNK(status.st.st_mode)) {
    target = ResolveForWrite(path);
    return ExamineFile(target, facts);
  }
  FactsFrom(status, path, facts);
  return Status::Ok;
}

}  // namespace densitor::platform
