// POSIX backend of the platform layer (Linux; macOS should compile). Only POSIX code belongs here.
//
// Paths go to the system byte for byte: '/' is the only separator here, and a backslash is an
// ordinary byte of a name (a file may be called "..\\x.jpg"). Only the library's text operations
// on paths split at both.

#include "fileutil/platform/platform.h"

#include "base/ascii.h"
#include "fileutil/platform/name_pattern.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace densitor {
namespace platform {

// Translates between a Windows-style file model (attribute bits, 100 ns times counted from 1601,
// pattern searches) and POSIX calls. GetStatus is the common source: its result passes through
// AttributesFrom and the time helpers into directory records, attribute queries and file times. A
// search is a First call followed by Next calls on the same object, which holds the open directory
// between them. Replacing a file takes several calls: ResolveForWrite finds the real target,
// CreateTempFileBeside makes a file in its folder, FlushToDisk secures the data, and
// ReplaceFileKeepingMetadata renames it into place. The one variable shared between calls at file
// level is the network service pointer.
const char kPathSeparator = '/';

namespace {

// A tick is 100 ns, so the last two decimal digits of the nanoseconds do not fit and go to nsRest:
// 123456789 ns becomes 1234567 ticks and a rest of 89. ToTimespec needs both parts to restore the
// exact stamp.
FileTime FromTimespec(int64_t seconds, int64_t nanoseconds, uint32_t& nsRest) {
  int64_t since1601 = seconds + kSecondsFrom1601To1970;
  // The tick count is unsigned, so a time before 1601 is clamped to zero instead of wrapping to a
  // huge value.
  if (since1601 < 0) {
    nsRest = 0;
    return U64ToFileTime(0);
  }
  nsRest = static_cast<uint32_t>(nanoseconds % 100);
  return U64ToFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond +
                       static_cast<uint64_t>(nanoseconds / 100));
}

// Inverse of FromTimespec: 1234567 ticks and a rest of 89 give 123456789 ns again.
struct timespec ToTimespec(const FileTime& ft, uint32_t nsRest) {
  uint64_t ticks = FileTimeToU64(ft);
  struct timespec ts {};
  // The division is done unsigned and the epoch shift signed, so times before 1970 get negative
  // seconds with a non-negative fraction, as timespec wants: half a second before 1970 is -1 s
  // plus 500000000 ns.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                  kSecondsFrom1601To1970);
  // The modulo on nsRest keeps tv_nsec below one second for whatever rest a caller passes; the
  // largest value is 9999999 * 100 + 99 = 999999999.
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100 + (nsRest % 100));
  return ts;
}

// The file's status with its birth time where the system reports one.
struct Status {
  struct stat st {};
  // While this is false the two birth fields carry no meaning, and callers choose their own
  // substitute.
  bool hasBirth = false;
  int64_t birthSeconds = 0;
  int64_t birthNanoseconds = 0;
};

// With followLinks false a symbolic link is described itself; with true its target is, and a
// dangling link fails. On failure errno is that of the system call, which DirectorySearch::Next
// relies on.
bool GetStatus(const std::string& path, bool followLinks, Status& status) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx {};
  int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    // Only the fields copied below are filled on this path. Others, such as st_dev and st_ino,
    // stay zero, so code that needs them must call stat itself or copy them here too.
    std::memset(&status.st, 0, sizeof status.st);
    status.st.st_mode = sx.stx_mode;
    status.st.st_nlink = sx.stx_nlink;
    status.st.st_uid = sx.stx_uid;
    status.st.st_gid = sx.stx_gid;
    status.st.st_size = static_cast<off_t>(sx.stx_size);
    status.st.st_atim.tv_sec = sx.stx_atime.tv_sec;
    status.st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
    status.st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    status.st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    // A file system may leave out the birth time even when asked; the returned mask tells whether
    // the value is real.
    status.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    status.birthSeconds = sx.stx_btime.tv_sec;
    status.birthNanoseconds = sx.stx_btime.tv_nsec;
    return true;
  }
  // ENOSYS means the kernel has no statx, and plain stat below takes over, without a birth time on
  // Linux. Other errors concern the path itself and are final.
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

// This and the next three functions hide the different names of the timespec members in struct
// stat on Apple systems and elsewhere.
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

bool IsDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The root "/" gives an empty string,
// because the first loop keeps one slash and the second stops at it.
std::string BaseName(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return path.substr(start, end - start);
}

// The type and permission come from st, which may describe a link's target, while the hidden bit
// comes from the name the item was reached by. Read-only looks at the owner's write bit alone:
// 0464 counts as read-only although the group may write.
uint32_t AttributesFrom(const struct stat& st, const char* name, bool isLink) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
  }
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  // "." and ".." start with a dot but are the folder entries themselves, not hidden items.
  if (name[0] == '.' && !IsDotOrDotDot(name)) attributes |= kAttrHidden;
  if (isLink) attributes |= kAttrReparsePoint;
  return attributes;
}

// Fills a record for one item; false when the item cannot be examined or its name does not fit.
bool FillRecord(const std::string& path, const char* name, FindRecord& record) {
  size_t length = std::strlen(name);
  // The name needs room for its terminating zero, so a name exactly as long as the field is
  // refused too.
  if (length >= sizeof record.name) return false;
  Status linkStatus;
  if (!GetStatus(path, false, linkStatus)) return false;
  bool isLink = S_ISLNK(linkStatus.st.st_mode);
  Status status;
  // A link is described by its target's type, size and times. When the target cannot be examined,
  // the link's own status is used, so that the link still shows up in a listing.
  if (!isLink || !GetStatus(path, true, status)) status = linkStatus;  // dangling link
  // The record is touched only from here on, so a failed call leaves the caller's record as it
  // was.
  record = FindRecord{};
  record.attributes = AttributesFrom(status.st, name, isLink);
  record.lastWriteTime = FindRecordSeconds(WriteSeconds(status.st));
  record.lastAccessTime = FindRecordSeconds(AccessSeconds(status.st));
  // -1 marks a creation time the system does not report.
  record.creationTime = status.hasBirth ? FindRecordSeconds(status.birthSeconds) : -1;
  uint64_t size = S_ISDIR(status.st.st_mode) ? 0 : static_cast<uint64_t>(status.st.st_size);
  record.fullSize = size;
  // Keeps only the low 32 bits: a file of 5368709120 bytes shows 1073741824 here, so large files
  // must be read from fullSize.
  record.size = static_cast<uint32_t>(size);
  std::memcpy(record.name, name, length + 1);
  return true;
}

}  // namespace

// ----- Start-up and console --------------------------------------------------------------------

bool StartUp() { return true; }

// Returns the byte read, 0 to 255, or -1 on end of input, on error, or when no input is waiting
// outside a terminal. A key that sends several bytes, such as an arrow key, yields its first byte
// and leaves the rest for later reads.
int WaitForKey() {
  // A prompt without a newline may still sit in the stdout buffer and would otherwise not be seen
  // before the wait.
  std::fflush(stdout);
  unsigned char c = 0;
  if (isatty(STDIN_FILENO)) {
    struct termios saved {};
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      struct termios raw = saved;
      // Ctrl+C is a key like any other here, as on a Windows console; as a signal it would end
      // the program with the terminal still silent.
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
      // One byte is enough to end the read, and with no timeout the read waits until a key comes.
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      // The terminal is restored before the result is looked at, so a failed read also gives the
      // user echo and line editing back.
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      return n == 1 ? c : -1;
    }
  }
  // Not a terminal: take a byte only if one is there now. A pipe whose writer stays silent must
  // not hold an unattended run.
  struct pollfd input {};
  input.fd = STDIN_FILENO;
  input.events = POLLIN;
  // A timeout of zero makes poll return at once. The POLLIN test also turns away a closed pipe
  // that reports only a hang-up.
  if (::poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return -1;
  ssize_t n = ::read(STDIN_FILENO, &c, 1);
  return n == 1 ? c : -1;
}

// ----- Directory search ------------------------------------------------------------------------

struct DirectorySearch::Impl {
  // Null in a search for one named item, whose single result First has already delivered; Next
  // then reports the end.
  DIR* dir = nullptr;
  std::string folder;    // folder with a trailing '/', or empty for the current folder
  std::string pattern;   // last component, lower-cased
};

void DirectorySearch::Close() {
  if (impl_ != nullptr) {
    if (impl_->dir != nullptr) closedir(impl_->dir);
    delete impl_;
    impl_ = nullptr;
  }
}

bool DirectorySearch::First(const std::string& patternPath, FindRecord& record) {
  Close();
  size_t slash = patternPath.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string() : patternPath.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? patternPath : patternPath.substr(slash + 1);
  // A path ending in '/' names no item to look for.
  if (last.empty()) return false;

  // Without wildcards the file system looks the name up itself, so its own case rules apply,
  // whereas the pattern match below ignores ASCII case.
  if (!HasWildcards(last)) {
    // One named item, found by its name alone.
    if (!FillRecord(patternPath, last.c_str(), record)) return false;
    impl_ = new Impl;  // an open search that delivers nothing more
    return true;
  }

  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  impl_ = new Impl;
  impl_->dir = dir;
  impl_->folder = folder;
  // Lower-cased once here; Next lower-cases each entry's name in the same way, and the match
  // depends on both sides being treated alike.
  impl_->pattern = LowerAsciiCopy(last);
  if (Next(record)) return true;
  // Nothing matched, so the directory handle is released now instead of waiting for the caller's
  // Close.
  Close();
  return false;
}

// Delivers matches in the order readdir returns them, which is not sorted. A read error ends the
// search just as the end of the folder does.
bool DirectorySearch::Next(FindRecord& record) {
  if (impl_ == nullptr || impl_->dir == nullptr) return false;
  while (struct dirent* entry = readdir(impl_->dir)) {
    if (!MatchesNamePattern(impl_->pattern, LowerAsciiCopy(entry->d_name))) continue;
    if (FillRecord(impl_->folder + entry->d_name, entry->d_name, record)) return true;
    // An item the system will not describe (its full path too long, no permission) is still
    // delivered, with what the folder itself says of it, so that callers can report it rather
    // than pass it over unseen. An item that vanished meanwhile is gone.
    size_t length = std::strlen(entry->d_name);
    // errno is still that of the failed status call, so no call that may change it belongs between
    // FillRecord and this test. An overlong name fails before any system call, with a stale errno,
    // and is caught by its length.
    if (errno == ENOENT || length >= sizeof record.name) continue;
    record = FindRecord{};
    // The entry's type is all that is known without a status, so size, times and the read-only bit
    // are not filled in from the file.
    record.attributes = entry->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
    if (entry->d_type == DT_LNK) record.attributes |= kAttrReparsePoint;
    std::memcpy(record.name, entry->d_name, length + 1);
    return true;
  }
  return false;
}

// ----- Attributes ------------------------------------------------------------------------------

uint32_t QueryAttributes(const std::string& path) {
  // The link is examined first to learn that it is one, then its target for the remaining bits.
  // Unlike FillRecord, a dangling link counts as invalid here.
  Status linkStatus;
  if (!GetStatus(path, false, linkStatus)) return kInvalidFileAttributes;
  bool isLink = S_ISLNK(linkStatus.st.st_mode);
  Status status;
  if (isLink && !GetStatus(path, true, status)) return kInvalidFileAttributes;
  if (!isLink) status = linkStatus;
  return AttributesFrom(status.st, BaseName(path).c_str(), isLink);
}

// Only the read-only bit has a counterpart that can be set; other bits are ignored and still count
// as success. It maps to the owner's write bit, so 0664 becomes 0464 and back, with the group's
// rights untouched. Links are followed.
bool ApplyAttributes(const std::string& path, uint32_t attributes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR))
                                               : (mode | S_IWUSR);
  if (wanted == mode) return true;
  return ::chmod(path.c_str(), wanted) == 0;
}

// ----- File times ------------------------------------------------------------------------------

bool GetFileTimesUtc(const std::string& path, FileTimesUtc& times) {
  Status status;
  if (!GetStatus(path, true, status)) return false;
  times.lastWrite =
      FromTimespec(WriteSeconds(status.st), WriteNanoseconds(status.st), times.lastWriteNsRest);
  times.lastAccess =
      FromTimespec(AccessSeconds(status.st), AccessNanoseconds(status.st), times.lastAccessNsRest);
  times.hasCreation = status.hasBirth;
  if (status.hasBirth) {
    times.creation =
        FromTimespec(status.birthSeconds, status.birthNanoseconds, times.creationNsRest);
  } else {
    // Without a birth time the last write stands in, so the field always holds a usable time;
    // hasCreation tells the two cases apart.
    times.creation = times.lastWrite;
    times.creationNsRest = times.lastWriteNsRest;
  }
  return true;
}

bool SetFileTimesUtc(const std::string& path, const FileTimesUtc& times) {
  // utimensat expects the access time first and the write time second. The creation time in the
  // argument is not applied, as this call has no place for it.
  struct timespec stamps[2] = {ToTimespec(times.lastAccess, times.lastAccessNsRest),
                               ToTimespec(times.lastWrite, times.lastWriteNsRest)};
  return utimensat(AT_FDCWD, path.c_str(), stamps, 0) == 0;
}

bool LocalTime(int64_t seconds, std::tm& out) {
  const time_t t = static_cast<time_t>(seconds);
  // Where time_t has 32 bits, a later date would be cut to a wrong one; the round trip detects
  // that and fails instead.
  if (static_cast<int64_t>(t) != seconds) return false;
  return localtime_r(&t, &out) != nullptr;
}

bool UtcTime(int64_t seconds, std::tm& out) {
  const time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  return gmtime_r(&t, &out) != nullptr;
}

// ----- Zero-filled moveable memory -------------------------------------------------------------

MemoryHandle AllocZeroedBlock(std::size_t bytes) {
  // calloc may return a non-null pointer for zero bytes; callers get null on every system this
  // way.
  if (bytes == 0) return nullptr;
  return std::calloc(bytes, 1);
}
// The handle is the block's address itself, so locking has nothing to pin and unlocking nothing to
// release.
void* LockBlock(MemoryHandle handle) { return handle; }
void UnlockBlock(MemoryHandle) {}
void FreeBlock(MemoryHandle handle) { std::free(handle); }

// ----- Working directory, drives, folders ------------------------------------------------------

bool CurrentDirectory(std::string& directory) {
  std::vector<char> buffer(PATH_MAX + 1);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only a buffer that is too small is worth another try. The size doubles each time, and the
    // search gives up after a buffer of more than 1 MiB has failed.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  directory = buffer.data();
  return true;
}

int ChangeDirectory(const std::string& path) {
  return ::chdir(path.c_str()) == 0 ? 0 : -1;
}

// There is a single drive, number 0, and changing to another one fails for every argument.
int GetCurrentDrive() { return 0; }
int ChangeDrive(int) { return -1; }

int MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : -1;
}
int RemoveFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 ? 0 : -1;
}

uint32_t DriveType(const std::string& rootPath) {
  struct stat st {};
  if (rootPath.empty() || ::stat(rootPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return kDriveNoRootDir;
  }
#if defined(__linux__)
  struct statfs fs {};
  // If the file system cannot be queried, the folder still exists, so the answer falls through to
  // a fixed drive, as it does for types not listed.
  if (statfs(rootPath.c_str(), &fs) == 0) {
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x6969UL:      // NFS
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x517BUL:      // SMB
        return kDriveRemote;
      case 0x01021994UL:  // tmpfs
      case 0x858458F6UL:  // ramfs
        return kDriveRamdisk;
      default:
        break;
    }
  }
#endif
  return kDriveFixed;
}

bool DiskFreeSpace(const std::string& path, uint64_t& freeToCaller, uint64_t& totalBytes,
                   uint64_t& totalFree) {
  struct statvfs fs {};
  if (statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return false;
  // f_bavail leaves out blocks reserved for privileged users, which f_bfree below includes, so the
  // caller's share can be the smaller one. Counts are in units of f_frsize and widened before
  // multiplying, so that 32-bit types do not overflow.
  freeToCaller = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  totalFree = static_cast<uint64_t>(fs.f_bfree) * fs.f_frsize;
  return true;
}

// ----- Network connections of drive letters ----------------------------------------------------
// POSIX has no lettered drives and no remembered connections: every letter is "not connected".

namespace {
uint32_t NoConnection(const std::string&, std::string&) { return kErrorNotConnected; }
uint32_t NoNetwork(const std::string&, const std::string&) { return kErrorNoNetwork; }
const NetworkService kSystemNetwork = {&NoConnection, &NoNetwork};
// Points to the service without owning it: an installed one must stay alive until it is replaced.
// Access is not synchronised.
const NetworkService* g_network = &kSystemNetwork;
}  // namespace

const NetworkService& Network() { return *g_network; }
// Null brings the built-in service back, so Network() always has an object to return.
void SetNetworkService(const NetworkService* service) {
  g_network = service != nullptr ? service : &kSystemNetwork;
}

// ----- Files -----------------------------------------------------------------------------------

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // Modes that create or append go straight to fopen; the regular-file check below applies to
  // reading modes, including "r+".
  if (mode[0] != 'r') return std::fopen(path.c_str(), mode);
  // An existing file is opened without blocking and taken only when it is a regular file: a FIFO
  // or a device named like a photo would otherwise hold the run on its open or its reads.
  const bool update = std::strchr(mode, '+') != nullptr;
  int fd = ::open(path.c_str(),
                  (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Non-blocking mode was needed for the open alone. It is cleared again so that the stream
  // returned behaves like one from fopen.
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, mode);
  // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose on the stream
  // closes it.
  if (file == nullptr) ::close(fd);
  return file;
}

// fflush hands the stream's buffer to the system and fsync sends it on to the disk. In the other
// order, data still in the buffer would be missed. The stream stays open.
bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return ::fsync(fileno(file)) == 0;
}

uint32_t HardLinkCount(const std::string& path) {
  struct stat st {};
  // A failed query reads as one link, so callers cannot tell it from an ordinary file with a
  // single name.
  if (::stat(path.c_str(), &st) != 0) return 1;
  return static_cast<uint32_t>(st.st_nlink);
}

// Needed because rename over a symbolic link replaces the link and leaves its target alone. Only a
// link in the last component matters for that; other paths, and links that cannot be resolved,
// come back unchanged.
std::string ResolveForWrite(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// The file is made in the same folder because rename works only within one file system. The caller
// owns both the stream and the file on disk; tempPath is set only on success.
std::FILE* CreateTempFileBeside(const std::string& beside, std::string& tempPath) {
  size_t slash = beside.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  std::string name = folder + ".densitor-XXXXXX.tmp";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemps writes the chosen name over the X characters, hence the writable buffer. The 4 is the
  // length of ".tmp", which follows them.
  int fd = mkstemps(buffer.data(), 4);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(buffer.data());
    return nullptr;
  }
  tempPath = buffer.data();
  return file;
}

// The rename swaps the file in one step, so other programs see either the old or the new content.
// On false the target is still the old file and the replacement is left for the caller to remove.
bool ReplaceFileKeepingMetadata(const std::string& replacement, const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return false;
  // Owner and group first: changing them may clear set-id bits, which chmod then restores.
  if (::chown(replacement.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
    return false;
  }
  if (::chmod(replacement.c_str(), st.st_mode & 07777) != 0) return false;
  if (::rename(replacement.c_str(), target.c_str()) != 0) return false;
  // Make the rename itself durable.
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The target is already replaced at this point, so a failure to open or sync the folder does not
  // turn the result into false.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool TruncateFile(std::FILE* file, uint64_t size) {
  // Buffered writes must reach the file first; written after the cut, they could make it longer
  // again.
  if (std::fflush(file) != 0) return false;
  // off_t is signed, so a larger size would turn negative in the cast below.
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

// ----- Limits ----------------------------------------------------------------------------------

std::size_t MaxPathLength() { return PATH_MAX - 1; }

// ----- Text conversion and waiting -------------------------------------------------------------

bool WideToNarrow(std::wstring_view wide, std::string& narrow) {
  // Encodes the text as UTF-8. Values that are not valid characters become '?' instead of stopping
  // the conversion, so the result is true for every input.
  narrow.clear();
  narrow.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    uint32_t code = static_cast<uint32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) code &= 0xFFFF;
    // A surrogate pair stands for one code point, in 16-bit and (where it occurs) 32-bit texts.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size()) {
      uint32_t low = static_cast<uint32_t>(wide[i + 1]);
      if constexpr (sizeof(wchar_t) == 2) low &= 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex), written as
        // the four bytes F0 9F 98 80.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low half, which is already used up; otherwise it would add a '?' of its own.
        ++i;
      }
    }
    if (code < 0x80) {
      narrow.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (code >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // This test must stand before the three-byte case, whose range contains the surrogates.
      narrow.push_back('?');  // a surrogate without its partner
    } else if (code < 0x10000) {
      // Three bytes take 4, 6 and 6 bits: 20AC becomes E2 82 AC.
      narrow.push_back(static_cast<char>(0xE0 | (code >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code <= 0x10FFFF) {
      narrow.push_back(static_cast<char>(0xF0 | (code >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      narrow.push_back('?');
    }
  }
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) {
  struct timespec wanted;
  wanted.tv_sec = static_cast<time_t>(milliseconds / 1000);
  // Only the part below a second goes here, as nanosleep rejects 1000000000 ns or more: 2500 ms is
  // 2 s and 500000000 ns.
  wanted.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // Sleep again for the rest when a signal interrupts.
  while (::nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
}  // namespace densitor
