// POSIX backend of the platform layer: file times, broken-down time and waiting.
// Only POSIX code belongs here.

#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"

namespace densitor {
namespace platform {

using namespace posix;

namespace posix {

FileTime FromTimespec(int64_t seconds, int64_t nanoseconds, uint32_t& nsRest) {
  int64_t since1601 = seconds + kSecondsFrom1601To1970;
  if (since1601 < 0) {
    nsRest = 0;
    return U64ToFileTime(0);
  }
  nsRest = static_cast<uint32_t>(nanoseconds % 100);
  return U64ToFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond +
                       static_cast<uint64_t>(nanoseconds / 100));
}

}  // namespace posix

namespace {

struct timespec ToTimespec(const FileTime& ft, uint32_t nsRest) {
  uint64_t ticks = FileTimeToU64(ft);
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                  kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100 + (nsRest % 100));
  return ts;
}

}  // namespace

namespace {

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
    times.creation = times.lastWrite;
    times.creationNsRest = times.lastWriteNsRest;
  }
}

}  // namespace

Status GetFileTimesUtc(const std::string& path, FileTimesUtc& times) {
  FileStatus status;
  if (!GetStatus(path, true, status)) return LastError();
  TimesFrom(status, times);
  return Status::Ok;
}

namespace {

void FactsFrom(const FileStatus& status, const std::string& path, FileFacts& facts) {
  TimesFrom(status, facts.times);
  facts.attributes = AttributesFrom(status.st, BaseName(path).c_str(), false);
  facts.size = static_cast<uint64_t>(status.st.st_size);
  facts.identity = {static_cast<uint64_t>(status.st.st_dev), static_cast<uint64_t>(status.st.st_ino)};
  facts.links = static_cast<uint32_t>(status.st.st_nlink);
  // The effective user never changes while the program runs: asked once.
  static const uid_t self = ::geteuid();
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
  settings.settled = ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                     changed + kSettledAfterNs < now.tv_sec * int64_t{1000000000} + now.tv_nsec;
}

}  // namespace

Status ExamineFile(const std::string& path, FileFacts& facts) {
  FileStatus status;
  if (!GetStatus(path, true, status)) return LastError();
  FactsFrom(status, path, facts);
  return Status::Ok;
}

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

Status SetFileTimesUtc(const std::string& path, const FileTimesUtc& times) {
  struct timespec stamps[2] = {ToTimespec(times.lastAccess, times.lastAccessNsRest),
                               ToTimespec(times.lastWrite, times.lastWriteNsRest)};
  return utimensat(AT_FDCWD, path.c_str(), stamps, 0) == 0 ? Status::Ok : LastError();
}

bool LocalTime(int64_t seconds, std::tm& out) {
  const time_t t = static_cast<time_t>(seconds);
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
  wanted.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // Sleep again for the rest when a signal interrupts.
  while (::nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
}  // namespace densitor
