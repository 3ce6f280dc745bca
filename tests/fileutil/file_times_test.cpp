/*
 * Checks that the stamps of a file can be saved, survive a write to the file and be put back. Two
 * forms are covered: SavedFileTimes, which brings back even the digits below 100 ns, and three
 * separate FileTime values, which hold local wall-clock time. Each round trip sets known stamps,
 * saves them, rewrites the file, restores and compares with what the system reported before. The
 * local form depends on the time zone of the process, so its tests run in a fixture that sets one
 * and puts the old one back afterwards.
 */
#include "fileutil/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/calendar.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor {
namespace {

using test::TempDir;

// ----- File times ------------------------------------------------------------------------------

constexpr uint64_t kTicksPerSecond = 10000000ULL;
// 369 years with 89 leap days are 134774 days, and 134774 * 86400 = 11644473600.
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

// Turns Unix seconds plus a fraction in 100 ns ticks into a FileTime. FromUnix(0, 5) is
// 116444736000000005. Seconds below zero work back to 1601, as the unsigned sum wraps round to the
// right value.
FileTime FromUnix(int64_t seconds, uint32_t ticks) {
  return U64ToFileTime((static_cast<uint64_t>(seconds) + kSecondsFrom1601To1970) * kTicksPerSecond +
                       ticks);
}

// Gives the file distinct, sub-second stamps and returns what the system then reports.
platform::FileTimesUtc SetStamps(const std::string& path, int64_t accessSeconds,
                                 int64_t writeSeconds) {
  platform::FileTimesUtc stamps;
  // The two fractions differ, so swapped access and write stamps would be noticed even if the
  // seconds were the same.
  stamps.lastAccess = FromUnix(accessSeconds, 1234567);
  stamps.lastWrite = FromUnix(writeSeconds, 7654321);
  stamps.creation = stamps.lastWrite;
  // EXPECT is used because ASSERT leaves the function with a plain return, which does not compile
  // where a value is returned.
  EXPECT_EQ(platform::SetFileTimesUtc(path, stamps), Status::Ok);
  // The stamps are read back because a file system may store them more coarsely than asked. Tests
  // compare with this reading, not with the request.
  platform::FileTimesUtc now;
  EXPECT_EQ(platform::GetFileTimesUtc(path, now), Status::Ok);
  return now;
}

void Rewrite(const std::string& path) {
  std::FILE* file = nullptr;
  // Mode "rb+" opens the existing file without emptying it, so one byte is replaced and the length
  // stays. Closing writes the byte out, which moves the last-write stamp.
  ASSERT_EQ(platform::OpenFile(path, "rb+", file), Status::Ok);
  std::fputc('x', file);
  std::fclose(file);
}

void ExpectSameStamps(const platform::FileTimesUtc& a, const platform::FileTimesUtc& b,
                      bool withNanoseconds) {
  EXPECT_EQ(FileTimeToU64(a.lastWrite), FileTimeToU64(b.lastWrite));
  EXPECT_EQ(FileTimeToU64(a.lastAccess), FileTimeToU64(b.lastAccess));
  // Creation times are compared only if both readings have one, since not every system reports it.
  if (a.hasCreation && b.hasCreation) {
    EXPECT_EQ(FileTimeToU64(a.creation), FileTimeToU64(b.creation));
  }
  if (withNanoseconds) {
    EXPECT_EQ(a.lastWriteNsRest, b.lastWriteNsRest);
    EXPECT_EQ(a.lastAccessNsRest, b.lastAccessNsRest);
  }
}

TEST(FileTimesTest, ExactFormRestoresTheStampsExactly) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // 15 January and 15 July 2021: one stamp in each season of daylight saving time.
  platform::FileTimesUtc before = SetStamps(file, 1626350400, 1610712000);
  SavedFileTimes saved;
  ASSERT_EQ(SaveFileTimes(file, saved), 0);
  EXPECT_TRUE(saved.valid);
  Rewrite(file);
  platform::FileTimesUtc changed;
  ASSERT_EQ(platform::GetFileTimesUtc(file, changed), Status::Ok);
  // Without a changed stamp here, a restore that did nothing would pass the comparison at the end.
  ASSERT_NE(FileTimeToU64(changed.lastWrite), FileTimeToU64(before.lastWrite));
  EXPECT_EQ(RestoreFileTimes(file, saved), 0);
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after, true);
}

TEST(FileTimesTest, MissingPathLeavesOutputsAlone) {
  TempDir dir;
  // Three different small values show that each output keeps its own content when the save fails.
  FileTime creation = U64ToFileTime(1), lastAccess = U64ToFileTime(2), lastWrite = U64ToFileTime(3);
  EXPECT_EQ(SaveFileTimes(dir.File("missing.jpg"), creation, lastAccess, lastWrite), 2);
  EXPECT_EQ(FileTimeToU64(creation), 1u);
  EXPECT_EQ(FileTimeToU64(lastAccess), 2u);
  EXPECT_EQ(FileTimeToU64(lastWrite), 3u);
  SavedFileTimes saved;
  EXPECT_EQ(SaveFileTimes(dir.File("missing.jpg"), saved), 2);
  EXPECT_FALSE(saved.valid);
  // Restoring to a missing path also returns 0, so that result does not prove that any stamp was
  // written.
  EXPECT_EQ(RestoreFileTimes(dir.File("missing.jpg"), creation, lastAccess, lastWrite), 0);
}

#ifndef _WIN32
// Central European time with its daylight saving rule, set for the process while a test runs.
class BerlinTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // A variable that is unset differs from one that is empty, so TearDown must know which it was.
    hadTz_ = old != nullptr;
    // The text is copied because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    if (hadTz_) oldTz_ = old;
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes over the changed TZ here; TearDown needs the same call after putting the
    // old value back, or later tests would keep Berlin time.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(BerlinTimeTest, LocalFormHoldsWallClockOfEachStampsOwnSeason) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // Access 2021-07-15 12:00:00.1234567 UTC (summer, +2 h); write 2021-01-15 12:00:00.7654321 UTC
  // (winter, +1 h). Whatever the season of the run, one of them lies in the other season.
  platform::FileTimesUtc before = SetStamps(file, 1626350400, 1610712000);
  FileTime creation, lastAccess, lastWrite;
  ASSERT_EQ(SaveFileTimes(file, creation, lastAccess, lastWrite), 0);
  // Noon UTC becomes 14:00 for the July stamp and 13:00 for the January one. The tick fractions
  // pass through unchanged.
  EXPECT_EQ(FileTimeToU64(lastAccess), FileTimeToU64(FromUnix(1626350400 + 7200, 1234567)));
  EXPECT_EQ(FileTimeToU64(lastWrite), FileTimeToU64(FromUnix(1610712000 + 3600, 7654321)));
  SystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(lastWrite, st));
  EXPECT_EQ(st.wHour, 13);
  // 7654321 ticks are 765.4321 ms, and the part below a millisecond is cut off.
  EXPECT_EQ(st.wMilliseconds, 765);

  Rewrite(file);
  // Going back, each stamp must again use the offset of its own date. One offset for both would
  // leave one of them an hour out.
  EXPECT_EQ(RestoreFileTimes(file, creation, lastAccess, lastWrite), 0);
  platform::FileTimesUtc after;
  ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
  ExpectSameStamps(before, after, false);  // FileTime keeps 100 ns, not the digits below
}

TEST_F(BerlinTimeTest, RepeatedHourAtTheEndOfSummerTimeIsTheOneAmbiguity) {
  TempDir dir;
  std::string file = dir.File("a.jpg");
  test::WriteBytes(file, {1, 2, 3});
  // 2021-10-31 00:30 UTC and 01:30 UTC are both 02:30 on the wall clock in Berlin.
  const int64_t summer = 1635640200;
  // One hour later in UTC the offset has dropped from 2 hours to 1, so the wall clock shows the
  // same time again.
  const int64_t winter = summer + 3600;
  for (int64_t stamp : {summer, winter}) {
    SetStamps(file, stamp, stamp);
    FileTime creation, lastAccess, lastWrite;
    ASSERT_EQ(SaveFileTimes(file, creation, lastAccess, lastWrite), 0);
    SystemTime st;
    ASSERT_TRUE(FileTimeToSystemTime(lastWrite, st));
    EXPECT_EQ(st.wHour, 2);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(RestoreFileTimes(file, creation, lastAccess, lastWrite), 0);
    platform::FileTimesUtc after;
    ASSERT_EQ(platform::GetFileTimesUtc(file, after), Status::Ok);
    uint64_t restored = FileTimeToU64(after.lastWrite);
    // The saved wall-clock time no longer says which 02:30 was meant, so either instant is
    // accepted. A result may be an hour from the original, but nothing else is allowed.
    EXPECT_TRUE(restored == FileTimeToU64(FromUnix(summer, 7654321)) ||
                restored == FileTimeToU64(FromUnix(winter, 7654321)))
        << restored;
  }
}
#endif

}  // namespace
}  // namespace densitor
