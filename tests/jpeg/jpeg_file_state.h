// What a write must keep of a file, taken before and compared after: bytes, exact time stamps,
// attributes and mode; and the names in a folder, to see that nothing was left behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "jpeg_test_files.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor::test {

namespace fs = std::filesystem;

inline std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Distinct stamps with full precision, one from each season of daylight saving time.
inline platform::FileTimesUtc DistinctTimes() {
  auto at = [](int64_t unixSeconds, uint64_t ticks) {
    return U64ToFileTime(static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL + ticks);
  };
  platform::FileTimesUtc times;
  times.lastWrite = at(1042626030, 1234567);   // 2003-01-15, winter
  times.lastAccess = at(1088678400, 7654321);  // 2004-07-01, summer
  times.lastWriteNsRest = 89;
  times.lastAccessNsRest = 11;
  times.creation = times.lastWrite;
  return times;
}

inline void ExpectSameTimes(const platform::FileTimesUtc& a, const platform::FileTimesUtc& b) {
  EXPECT_EQ(FileTimeToU64(a.lastWrite), FileTimeToU64(b.lastWrite));
  EXPECT_EQ(FileTimeToU64(a.lastAccess), FileTimeToU64(b.lastAccess));
#ifndef _WIN32
  EXPECT_EQ(a.lastWriteNsRest, b.lastWriteNsRest);
  EXPECT_EQ(a.lastAccessNsRest, b.lastAccessNsRest);
#endif
}

// Everything about a file a write must keep or may change: bytes, stamps, attributes and mode.
// Reading the bytes may move the last-access time, so the stamps are taken first and put back.
struct FileState {
  Bytes bytes;
  platform::FileTimesUtc times;
  uint32_t attributes;
  fs::perms mode;
};

inline FileState StateOf(const std::string& path) {
  FileState state;
  EXPECT_EQ(platform::GetFileTimesUtc(path, state.times), Status::Ok);
  state.bytes = test::ReadBytes(path);
  platform::SetFileTimesUtc(path, state.times);
  state.attributes = test::AttributesOf(path);
  state.mode = fs::status(path).permissions();
  return state;
}

inline void ExpectUntouched(const FileState& before, const std::string& path, const char* what) {
  SCOPED_TRACE(what);
  const FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, before.bytes);
  ExpectSameTimes(after.times, before.times);
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.mode, before.mode);
}

// A file put back from its backup: its bytes, modification time, attributes and mode are those of
// `before`; its last access may be the moment the backup was read.
inline void ExpectPutBack(const FileState& before, const std::string& path) {
  const FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(FileTimeToU64(after.times.lastWrite), FileTimeToU64(before.times.lastWrite));
#ifndef _WIN32
  EXPECT_EQ(after.times.lastWriteNsRest, before.times.lastWriteNsRest);
#endif
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.mode, before.mode);
}

}  // namespace densitor::test
