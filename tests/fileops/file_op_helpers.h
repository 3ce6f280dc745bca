// Helpers of the tests of copying, moving and deleting single files: byte patterns, read-only
// marks, the names in a folder, old time stamps, deep folders and a fixture that checks the
// current folder is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/calendar.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/times.h"
#include "support/test_support.h"

namespace densitor::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(std::size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

inline bool IsReadOnly(const std::string& path) {
  const uint32_t attributes = test::AttributesOf(path);
  return attributes != kInvalidFileAttributes && (attributes & kAttrReadOnly) != 0;
}

inline void MakeReadOnly(const std::string& path) {
  ASSERT_EQ(platform::ApplyAttributes(path, test::AttributesOf(path) | kAttrReadOnly), Status::Ok);
}

// The names in a folder, by the library's own directory search, which reaches long paths on every
// platform.
inline std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  platform::DirectorySearch search;
  FindRecord record;
  if (!search.First(folder.string() + platform::kPathSeparator + "*", record)) return names;
  do {
    const std::string name = record.name;
    if (name != "." && name != "..") names.insert(name);
  } while (search.Next(record));
  return names;
}

// Stamps with parts below the second, one from winter and one from summer.
inline platform::FileTimesUtc OldStamps() {
  platform::FileTimesUtc times;
  EXPECT_TRUE(SystemTimeToFileTime({2007, 1, 0, 15, 10, 20, 30, 125}, times.lastWrite));
  EXPECT_TRUE(SystemTimeToFileTime({2006, 7, 0, 3, 22, 5, 9, 500}, times.lastAccess));
  times.creation = times.lastWrite;
  times.lastWrite = U64ToFileTime(FileTimeToU64(times.lastWrite) + 3);  // 300 ns
  times.hasCreation = true;
  return times;
}

// A path of at least `length` characters below `base`, made of folders of 50 characters.
inline std::string DeepFolder(const std::filesystem::path& base, std::size_t length) {
  std::string path = base.string();
  int level = 0;
  while (path.size() < length) {
    path += platform::kPathSeparator;
    path += std::string(47, static_cast<char>('a' + level % 26)) + std::to_string(100 + level);
    ++level;
  }
  return path;
}

class CurrentDirectoryKept : public ::testing::Test {
 protected:
  void SetUp() override { before_ = std::filesystem::current_path(); }
  void TearDown() override {
    EXPECT_EQ(std::filesystem::current_path(), before_);
    std::filesystem::current_path(before_);
  }
  TempDir dir_;
  std::filesystem::path before_;
};

}  // namespace densitor::test
