/*
 * Checks the file and folder probes against real entries in a scratch folder, made anew by each
 * test that needs one. Most tests follow one path: write a file, give it a known stamp or
 * attribute, probe it, then compare with values worked out from the same numbers. Missing paths,
 * folders and wildcard patterns go through the same calls, because several probes report them
 * through zeroed output and not through their return value. The lock tests differ by platform: an
 * open handle on Windows, a second process holding a lock elsewhere.
 */
#include "fileutil/file_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "datetime/date_time.h"
#include "fileutil/paths.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/scratch_mount.h"
#include "support/test_support.h"

namespace densitor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteBytes;

// 1 January 1970 counted in 100 ns ticks from 1601, the zero point of FileTime: 11644473600
// seconds times 10000000.
constexpr uint64_t kTicks1970 = 116444736000000000ULL;

// Sets the last-write (and last-access) stamp to whole seconds since 1970 plus a fraction.
void SetWriteTime(const std::string& path, int64_t seconds, uint64_t extraTicks = 0) {
  // The present stamps are read first, so that whatever this helper does not set, such as the
  // creation time, goes back as it was.
  platform::FileTimesUtc times;
  ASSERT_EQ(platform::GetFileTimesUtc(path, times), Status::Ok);
  // For 1189173909 seconds and no extra ticks this gives 116444736000000000 + 11891739090000000 =
  // 128336475090000000.
  times.lastWrite = U64ToFileTime(kTicks1970 + seconds * kTicksPerSecond + extraTicks);
  times.lastAccess = times.lastWrite;
  // The rest below 100 ns is kept apart from the ticks. Left over from the read, it would be added
  // to a stamp meant to be exact.
  times.lastWriteNsRest = times.lastAccessNsRest = 0;
  ASSERT_EQ(platform::SetFileTimesUtc(path, times), Status::Ok);
}

std::string Join(const TempDir& dir, const std::string& a, const std::string& b) {
  return dir.File(a) + platform::kPathSeparator + b;
}

TEST(FillFileInfo, DescribesTheFirstMatchOrZeroesTheRecord) {
  TempDir dir;
  const std::string file = dir.File("Foto.jpg");
  WriteBytes(file, std::vector<uint8_t>(1234, 7));
  SetWriteTime(file, 1189173909);  // 7 September 2007 14:05:09 UTC

  FileInfoRecord record;
  // Filling the record with garbage makes a field that the call leaves unwritten show up, and a
  // name without its terminator too.
  std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
  ASSERT_TRUE(FillFileInfo(file, record));
  EXPECT_STREQ(record.name, "Foto.jpg");
  EXPECT_EQ(record.size, 1234u);
  FileTime expected{};
  TimeTToFileTime(expected, 1189173909);
  EXPECT_EQ(FileTimeToU64(record.writeTime), FileTimeToU64(expected));
  EXPECT_EQ(FileTimeToU64(record.writeTimeCopy), FileTimeToU64(expected));
  // The pattern is in capitals and the file name is not: matching a pattern ignores case on every
  // platform, while the exact names of FolderExists below are case-sensitive on POSIX.
  ASSERT_TRUE(FillFileInfo(dir.File("*.JPG"), record));  // a pattern's first match
  EXPECT_STREQ(record.name, "Foto.jpg");

  std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
  EXPECT_FALSE(FillFileInfo(dir.File("missing.jpg"), record));
  // The whole record is compared, not field by field, so a failed call must clear all of its
  // bytes, the unused tail of the name included.
  const FileInfoRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
}

// The longest name Windows allows (up to 765 bytes of UTF-8) comes whole into both records, never
// cut; it lives on the NTFS volume, where there is one.
TEST(FillFileInfo, LongestNameComesWholeIntoTheRecords) {
  test::WideNameVolume volume;
  if (!volume.available()) GTEST_SKIP() << "no file system for names beyond 255 bytes here";
  const std::string name = test::LongestWindowsName(".jpg");
  const std::string file = volume.path() + platform::kPathSeparator + name;
  ASSERT_TRUE(test::CopySampleTo("exif-mm-216.jpg", file));
  FileInfoRecord record;
  ASSERT_TRUE(FillFileInfo(file, record));
  EXPECT_EQ(std::string(record.name), name);
  FindData data;
  // GetFindData returns 0 for a missing file as well, so only the name and the stamp below show
  // that the file was found.
  EXPECT_EQ(GetFindData(file, data), 0);
  EXPECT_EQ(std::string(data.cFileName), name);
  EXPECT_NE(FileTimeToU64(data.ftLastWriteTime), 0u);
}

TEST(FillFileInfo, SizeOf4GiBAndMoreIsNoSmallSize) {
  TempDir dir;
  const std::string file = dir.File("huge.bin");
  WriteBytes(file, {});
  std::error_code ec;
  fs::resize_file(file, (uint64_t{1} << 32) + 5, ec);  // sparse: no disk space taken
  if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here";
  FileInfoRecord record;
  ASSERT_TRUE(FillFileInfo(file, record));
  // The record has 32 bits for the size and stops at the largest value. Plain truncation of
  // 4294967301 would give 5, a believable but wrong size.
  EXPECT_EQ(record.size, 0xFFFFFFFFu);
  FindData data;
  GetFindData(file, data);
  // FindData splits the size into two halves and loses nothing: 1 * 4294967296 + 5.
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 5u);
}

// The date and time fields of a value, compared one by one: the record's padding byte is not
// part of its value.
std::tuple<int, int, int, int, int, int> Fields(const DateTimeValue& v) {
  return {v.year, v.month, v.day, v.hour, v.minute, v.second};
}

TEST(GetFileWriteTime, SecondsOfTheLastWriteOrZero) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  // 5000000 ticks of 100 ns are 0.5 s. The fraction is dropped, so the expected second stays
  // 1189173909 and does not become 1189173910.
  SetWriteTime(file, 1189173909, 5000000);  // half a second more: whole seconds count
  EXPECT_EQ(GetFileWriteTime(file), 1189173909);
  EXPECT_EQ(GetFileWriteTime2(file), 1189173909);
  // Zero stands for a missing file, which a caller cannot tell from a stamp of exactly 1 January
  // 1970.
  EXPECT_EQ(GetFileWriteTime(dir.File("missing.jpg")), 0);

  DateTimeValue value{};
  // The return value is 0 here and for the missing file below, so success has to be judged by the
  // date itself.
  EXPECT_EQ(GetFileWriteDate(file, value), 0);
  DateTimeValue expected{};
  TimeTToDateTimeValue(expected, 1189173909);
  EXPECT_EQ(Fields(value), Fields(expected));
  EXPECT_EQ(GetFileWriteDate(dir.File("missing.jpg"), value), 0);
  // A missing file counts as second 0, and the value is overwritten with the date made from that,
  // not left at the earlier result.
  TimeTToDateTimeValue(expected, 0);
  EXPECT_EQ(Fields(value), Fields(expected));
}

TEST(FolderExists, ProbesFoldersByExactNameOrFirstMatch) {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  WriteBytes(dir.File("file.jpg"), {1});
  const char sep = platform::kPathSeparator;
  struct Case {
    std::string path;
    bool exists;
  };
  // Only the first match of a pattern decides. "su?" can match nothing but the folder "sub",
  // whereas "*" inside "sub" meets the entry "." first and gives false although the folder exists.
  const Case cases[] = {
      {"C:", true},  // a drive, without a look at the disk
      {"C:\\", true},
      {"C:x", true},
      {dir.File("sub"), true},
      {dir.File("sub") + sep, true},  // a trailing separator is dropped
      {dir.File("sub") + sep + sep, true},
      {dir.path().string(), true},
      {dir.File("file.jpg"), false},
      {dir.File("missing"), false},
      {dir.File("su?"), true},          // first match a folder
      {dir.File("*.jpg"), false},       // first match a file
      {Join(dir, "sub", "*"), false},   // first match "."
      {Join(dir, "sub", "*.*"), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderExists(c.path), c.exists) << c.path;
#ifndef _WIN32
  // Names are bytes on POSIX: SUB is not sub.
  EXPECT_FALSE(FolderExists(dir.File("SUB")));
  // A relative link target is resolved from the folder that holds the link, so "sub" is found
  // whatever the working directory is. A link to a folder counts as a folder.
  fs::create_directory_symlink("sub", dir.path() / "link");
  EXPECT_TRUE(FolderExists(dir.File("link")));
#endif
}

TEST(WithoutTrailingSeparators, KeepsTheRoot) {
  // Both kinds of separator are dropped on every platform, but a root keeps one: "//" shrinks to
  // "/", and "C:\" stays, since "C:" alone would mean the current folder of that drive.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/", "a/b"}, {"a\\b\\\\", "a\\b"}, {"/", "/"},       {"\\", "\\"},
      {"C:\\", "C:\\"}, {"C:\\x\\", "C:\\x"}, {"//", "/"},     {"", ""},
      {"abc", "abc"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(WithoutTrailingSeparators(path), expected);
}

TEST(FindData, RecordTakesAndGivesBackTheStamps) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, std::vector<uint8_t>(77, 1));
  // The fraction of 0.1234567 s uses all seven digits a FileTime can hold, so any rounding to
  // milliseconds or seconds on the way would show.
  SetWriteTime(file, 1000000000, 1234567);

  FindData data;
  EXPECT_EQ(GetFindData(file, data), 0);
  EXPECT_STREQ(data.cFileName, "a.jpg");
  EXPECT_EQ(data.nFileSizeLow, 77u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes & kAttrDirectory, 0u);
  EXPECT_EQ(FileTimeToU64(data.ftLastWriteTime), kTicks1970 + 1000000000 * kTicksPerSecond + 1234567);

  // A change of the file, then the stamps come back exactly.
  WriteBytes(file, {2, 3});
  // Writing two bytes has moved the last-write stamp, so the equal values read below can only come
  // from the restore.
  EXPECT_EQ(RestoreFindDataTimes(file, data), 0);
  platform::FileTimesUtc read;
  ASSERT_EQ(platform::GetFileTimesUtc(file, read), Status::Ok);
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(data.ftLastWriteTime));
  EXPECT_EQ(FileTimeToU64(read.lastAccess), FileTimeToU64(data.ftLastAccessTime));

  // A zero stamp leaves that stamp alone.
  FindData partial = data;
  // With the write stamp zero and the access stamp at 5 seconds past 1970, only the access stamp
  // may move. The write stamp must still be the one restored above.
  partial.ftLastWriteTime = FileTime{};
  partial.ftLastAccessTime = U64ToFileTime(kTicks1970 + 5 * kTicksPerSecond);
  EXPECT_EQ(RestoreFindDataTimes(file, partial), 0);
  ASSERT_EQ(platform::GetFileTimesUtc(file, read), Status::Ok);
  EXPECT_EQ(FileTimeToU64(read.lastWrite), FileTimeToU64(data.ftLastWriteTime));
  EXPECT_EQ(FileTimeToU64(read.lastAccess), kTicks1970 + 5 * kTicksPerSecond);

  // Folders and missing files give an all-zero record.
  const FindData zero{};
  // Both calls below return 0 as a successful one does, so the garbage fill is what proves that
  // the record was cleared.
  std::memset(static_cast<void*>(&data), 0xAB, sizeof data);
  EXPECT_EQ(GetFindData(dir.path().string(), data), 0);
  EXPECT_EQ(std::memcmp(&data, &zero, sizeof data), 0);
  std::memset(static_cast<void*>(&data), 0xAB, sizeof data);
  EXPECT_EQ(GetFindData(dir.File("missing.jpg"), data), 0);
  EXPECT_EQ(std::memcmp(&data, &zero, sizeof data), 0);
}

// The results told apart are 0 for a switched bit, 1 for a bit that already stood as asked, 2 for
// attributes that could not be read and 3 for no such file.
TEST(SetReadOnly, SwitchesTheBitAndSaysWhatHappened) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  // The attributes are read from disk at each call, so the checks see the real state and not just
  // what SetReadOnly reported.
  auto readOnly = [&] { return (GetPathAttributes(file) & kAttrReadOnly) != 0; };
  // A new file is writable, so asking for that changes nothing and gives 1.
  EXPECT_EQ(SetReadOnly(file, false), 1);
  EXPECT_EQ(SetReadOnly(file, true), 0);
  EXPECT_TRUE(readOnly());
  EXPECT_EQ(SetReadOnly(file, true), 1);
  EXPECT_TRUE(readOnly());
  EXPECT_EQ(SetReadOnly(file, false), 0);
  EXPECT_FALSE(readOnly());
  EXPECT_EQ(SetReadOnly(dir.File("missing.jpg"), true), 3);
  EXPECT_EQ(SetReadOnly(dir.path().string(), true), 3);  // a folder is no file
  // A pattern finds the file, but attributes cannot be read for a pattern: that is no
  // "read-only already".
  EXPECT_EQ(SetReadOnly(dir.File("*.jpg"), true), 2);
  EXPECT_FALSE(readOnly());
}

// False means only that no one was found using the path. It does not say that a file exists there,
// or that the path is a file at all.
TEST(IsFileInUse, FreeAndMissingFilesAreNotInUse) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  EXPECT_FALSE(IsFileInUse(file));
  EXPECT_FALSE(IsFileInUse(dir.File("missing.jpg")));
  EXPECT_FALSE(IsFileInUse(dir.path().string()));
}

#ifdef _WIN32
TEST(IsFileInUse, FileOpenElsewhereIsInUse) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  // A handle opened just for reading is enough for the file to count as in use.
  std::FILE* open = std::fopen(file.c_str(), "rb");
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(IsFileInUse(file));
  std::fclose(open);
  EXPECT_FALSE(IsFileInUse(file));
}
#else
// Another process holds an exclusive lock on the file until told to let go.
TEST(IsFileInUse, FileLockedByAnotherProcessIsInUse) {
  TempDir dir;
  const std::string file = dir.File("a.jpg");
  WriteBytes(file, {1});
  const std::string ready = dir.File("ready");
  const std::string done = dir.File("done");
  // The shell opens the file as descriptor 9 and takes the lock before it creates "ready", so that
  // marker appears after the locking step. When "done" appears the subshell ends, which closes the
  // descriptor and frees the lock. The final & lets std::system return at once, so its 0 says
  // nothing yet about the lock.
  const std::string holder = "( exec 9<'" + file + "'; flock -x 9; touch '" + ready +
                             "'; while [ ! -e '" + done + "' ]; do sleep 0.02; done ) &";
  ASSERT_EQ(std::system(holder.c_str()), 0);
  // Polls up to 500 times at 10 ms, about 5 seconds. The condition is asked once more at the end,
  // so the result reflects the latest state even after the time has run out.
  auto waitFor = [](auto condition) {
    for (int i = 0; i < 500 && !condition(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return fs::exists(ready); })) << "the lock holder did not start";
  EXPECT_TRUE(IsFileInUse(file));
  WriteBytes(done, {});
  // The holder looks for "done" only every 20 ms, so the lock outlives the marker for a moment. A
  // single check here could fail by chance.
  EXPECT_TRUE(waitFor([&] { return !IsFileInUse(file); }));
}
#endif

}  // namespace
}  // namespace densitor
