// POSIX backend of times.h. Only POSIX code belongs here.

#include "platform/times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_internal.h"

namespace densitor::platform {

using namespace posix;

namespace posix {

// Rebases the seconds from 1970 to 1601 and splits the nanoseconds into whole 100-ns ticks and a
// remainder: 123456789 ns gives 1234567 ticks and nsRest 89. ToTimespec joins the two again, so a
// stamp keeps its full precision only if both travel together.
FileTime FromTimespec(int64_t seconds, int64_t nanoseconds, uint32_t& nsRest) {
  int64_t since1601 = seconds + kSecondsFrom1601To1970;
  // Tested while still signed: cast to unsigned, a negative count would wrap to a huge time.
  if (since1601 < 0) {
    nsRest = 0;
    return U64ToFileTime(0);
  }
  nsRest = static_cast<uint32_t>(nanoseconds % 100);
  return U64ToFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond +
                       static_cast<uint64_t>(nanoseconds / 100));
}

void TimesFrom(const FileStatus& status, FileTimesUtc& times) {
  times.lastWrite =
      FromTimespec(WriteSeconds(status.st), WriteNanoseconds(status.st), times.lastWriteNsRest);
  times.lastAccess =
      FromTimespec(AccessSeconds(status.st), AccessNanoseconds(status.st), times.lastAccessNsRest);
  times.hasCreation = status.hasBirth;
  if (status.hasBirth) {
    times.creation =
        FromTimespec(status.birthSeconds, status.birthNanoseconds, times.creationNsRest);
  } else {
    // Relies on lastWrite and its remainder having been filled above.
    times.creation = times.lastWrite;
    times.creationNsRest = times.lastWriteNsRest;
  }
}

}  // namespace posix

namespace {

// The subtraction is done signed, so moments before 1970 give negative seconds. The remainder
// modulo 100 keeps tv_nsec below one second, as the system requires.
struct timespec ToTimespec(const FileTime& ft, uint32_t nsRest) {
  uint64_t ticks = FileTimeToU64(ft);
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                  kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100 + (nsRest % 100));
  return ts;
}

}  // namespace

Status GetFileTimesUtc(const std::string& path, FileTimesUtc& times) {
  FileStatus status;
  // Links are followed, so the stamps are the target's, the same file that SetFileTimesUtc
  // changes.
  if (!GetStatus(path, true, status)) return LastError();
  TimesFrom(status, times);
  return Status::Ok;
}

Status SetFileTimesUtc(const std::string& path, const FileTimesUtc& times) {
  // utimensat and futimens take the last access first, then the last write. The creation stamp is
  // not applied.
  struct timespec stamps[2] = {ToTimespec(times.lastAccess, times.lastAccessNsRest),
                               ToTimespec(times.lastWrite, times.lastWriteNsRest)};
  return utimensat(AT_FDCWD, path.c_str(), stamps, 0) == 0 ? Status::Ok : LastError();
}

Status SetStreamTimesUtc(std::FILE* file, const FileTimesUtc& times) {
  // Flushed first, since buffered data written after the stamps were set would move the last write
  // time again.
  if (file == nullptr || std::fflush(file) != 0) return Status::InvalidArgument;
  struct timespec stamps[2] = {ToTimespec(times.lastAccess, times.lastAccessNsRest),
                               ToTimespec(times.lastWrite, times.lastWriteNsRest)};
  return ::futimens(::fileno(file), stamps) == 0 ? Status::Ok : LastError();
}

Status MaySetFileTimes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return LastError();
  // Setting chosen times takes ownership or root; write permission alone is not enough.
  const uid_t self = ::geteuid();
  return self == 0 || st.st_uid == self ? Status::Ok : Status::AccessDenied;
}

bool LocalTime(int64_t seconds, std::tm& out) {
  const time_t t = static_cast<time_t>(seconds);
  // Refuses seconds that a narrower time_t cannot hold: 2147483648 does not survive 32 bits.
  if (static_cast<int64_t>(t) != seconds) return false;
  return localtime_r(&t, &out) != nullptr;
}

bool UtcTime(int64_t seconds, std::tm& out) {
  const time_t t = static_cast<time_t>(seconds);
  if (static_cast<int64_t>(t) != seconds) return false;
  return gmtime_r(&t, &out) != nullptr;
}

void SleepMilliseconds(uint32_t milliseconds) {
  struct timespec wanted;
  wanted.tv_sec = static_cast<time_t>(milliseconds / 1000);
  // 1500 ms becomes 1 s and 500000000 ns.
  wanted.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // Sleep again for the rest when a signal interrupts.
  while (::nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
  }
}

}  // namespace densitor::platform
